// Where a program's listing goes, and printing to it with the numbers of the
// listings (base/number_format.h: three-digit exponents, every locale alike).
#pragma once

#include <cstddef>
#include <cstdio>

namespace frame {

// The stream that print_listing writes to: standard output, or the stream of
// the innermost ListingTo scope of this thread.
FILE* listing_stream();

// False inside a ListingTo scope without a stream: a caller that asked for no
// listing (nothing is printed, and standard output is none of the run's business).
bool listing_wanted();

class ListingTo {
 public:
  explicit ListingTo(FILE* stream);  // null: no listing
  ~ListingTo();
  ListingTo(const ListingTo&) = delete;
  ListingTo& operator=(const ListingTo&) = delete;

 private:
  friend FILE* listing_stream();
  friend bool listing_wanted();
  FILE* stream_;
  const ListingTo* previous_;
};

// Prints like fprintf/printf with three-digit exponents; print_listing to the
// listing stream.
int fprint_listing(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int print_listing(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes listing text that is already formatted to the listing stream, in
// pieces smaller than a stream buffer, so that a failed write leaves its bytes
// buffered and its reason to be found, as a line printed with print_listing does.
void write_listing(const char* text, size_t size);

}  // namespace frame
