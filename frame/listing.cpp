/*
 * Formats listing text and writes it to a stream that the calling thread can redirect for the
 * lifetime of a ListingTo. The scopes form a stack through their saved predecessors, so they must
 * end in the reverse order of their making. Printed and preformatted text share one write step,
 * which records why standard output failed.
 */
#include "frame/listing.h"

#include <cerrno>
#include <cstdarg>
#include <string>

#include "base/number_format.h"
#include "frame/standard_streams.h"

namespace frame {

namespace {

// Writes listing text; the reason of a failed write to standard output is
// kept, as the stream itself loses it.
bool write_text(FILE* stream, const char* text, size_t size) {
  if (std::fwrite(text, 1, size, stream) == size) return true;
  // errno is read straight after the failed write, before another call can replace it.
  if (stream == stdout) note_standard_output_error(errno);
  return false;
}

int vprint_listing(FILE* stream, const char* format, va_list args) {
  const std::string text = base::listing_text(format, args);
  return write_text(stream, text.data(), text.size()) ? static_cast<int>(text.size()) : -1;
}

}  // namespace

int fprint_listing(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vprint_listing(stream, format, args);
  va_end(args);
  return n;
}

namespace {

thread_local const ListingTo* listing_scope = nullptr;

}  // namespace

FILE* listing_stream() {
  // A scope with a null stream also yields stdout here; listing_wanted is what tells the two cases
  // apart.
  return listing_scope != nullptr && listing_scope->stream_ != nullptr ? listing_scope->stream_ : stdout;
}

bool listing_wanted() { return listing_scope == nullptr || listing_scope->stream_ != nullptr; }

ListingTo::ListingTo(FILE* stream) : stream_(stream), previous_(listing_scope) { listing_scope = this; }

ListingTo::~ListingTo() { listing_scope = previous_; }

int print_listing(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vprint_listing(listing_stream(), format, args);
  va_end(args);
  return n;
}

void write_listing(const char* text, size_t size) {
  constexpr size_t kPiece = 512;
  FILE* stream = listing_stream();
  // 1200 bytes go out as 512, 512 and 176.
  for (size_t at = 0; at < size; at += kPiece) {
    write_text(stream, text + at, size - at < kPiece ? size - at : kPiece);
  }
}

}  // namespace frame
