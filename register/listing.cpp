#include "register/listing.h"

#include <cstdio>
#include <cstring>

#include "base/number_format.h"
#include "frame/listing.h"

namespace reg {

using namespace base;
using namespace frame;
using namespace nqx;

namespace {

bool listing_on(const RegisterListing& listing) { return listing.show_headers || listing.show_data; }

void print_signed(const char* label, int value) { print_listing("\t%s: %d\n", label, value); }

// The fields of a table, each as the table shows it; the records are
// little-endian as they lie in the file.
void print_fields(const RecordFields& table, const void* record) {
  for (const Field& field : table.fields) {
    print_listing("\t%s: %s\n", field.label, field_text(field, record, ByteOrder::little_endian).c_str());
  }
}

// The title and the size of the structure as read.
void print_block_title(const RegisterListing& listing, const char* title, int read_size) {
  print_title(listing, title);
  print_signed("read size", read_size);
}

}  // namespace

void print_title(const RegisterListing& listing, const char* text) {
  if (listing_on(listing)) print_listing("\n%s\n", text);
}

// The title line of "File '<source>'", printed whole however long the name.
void print_source_line(const RegisterListing& listing, const char* source_name) {
  if (listing_on(listing)) print_listing("\nFile '%s'\n", source_name);
}

void print_file_header(const RegisterListing& listing, const RegisterEntry& entry) {
  if (!listing_on(listing)) return;
  const RegisterFileHeader& h = entry.file_header;
  print_block_title(listing, REGISTER_FILE_HEADER_FIELDS.name, REGISTER_FILE_HEADER_SIZE);
  print_listing("\t%s: %s\n", "filename", entry.entry_name);
  char time_date[64];
  std::snprintf(time_date, sizeof time_date, "%02d:%02d:%02d %02d/%02d/%02d", h.time_date[TIME_HOUR],
                h.time_date[TIME_MINUTE], h.time_date[TIME_SECOND], h.time_date[TIME_MONTH],
                h.time_date[TIME_DAY], h.time_date[TIME_YEAR]);
  print_listing("\t%s: %s\n", "time & date", time_date);
  print_fields(REGISTER_FILE_HEADER_FIELDS, &h);
}

void print_graph_header(const RegisterListing& listing, const RegisterEntry& entry) {
  if (!listing_on(listing)) return;
  // The size of the whole graph block, State Information included.
  print_block_title(listing, REGISTER_GRAPH_HEADER_FIELDS.name, REGISTER_GRAPH_BLOCK_SIZE);
  print_fields(REGISTER_GRAPH_HEADER_FIELDS, &entry.graph_header);
}

void print_state_information(const RegisterListing& listing, const RegisterEntry& entry) {
  if (!listing_on(listing)) return;
  print_block_title(listing, REGISTER_STATE_FIELDS.name, REGISTER_STATE_INFORMATION_SIZE);
  print_fields(REGISTER_STATE_FIELDS, &entry.state);
}

void print_data_title(const RegisterListing& listing) {
  if (listing.show_data) print_title(listing, "Data Values");
}

void print_values(RegisterListing& listing, const float* values, size_t count, int values_per_point) {
  if (!listing.show_data || count == 0) return;
  // One line per point, "\t%14.6e\n" or "\t%14.6e %14.6e\n", a block of lines at a time.
  constexpr size_t kLinesPerBlock = RegisterListing::kLinesPerBlock;
  const size_t per_point = values_per_point == 2 ? 2 : 1;
  char* const text = listing.text;
  static_assert(sizeof listing.text == kLinesPerBlock * listing_line_size(2));
  char* end = text;
  size_t lines = 0;
  for (size_t i = 0; i + per_point <= count; i += per_point) {
    end = format_value_line(end, values + i, per_point);
    if (++lines == kLinesPerBlock) {
      write_listing(text, static_cast<size_t>(end - text));
      end = text;
      lines = 0;
    }
  }
  if (lines > 0) write_listing(text, static_cast<size_t>(end - text));
}

}  // namespace reg
