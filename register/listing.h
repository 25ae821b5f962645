// The /H and /A listing of a register file: the source line, the three header
// blocks of every entry and, with /A, every value written. Nothing is printed
// unless the run has /H or /A on; values only with /A.
#pragma once

#include <cstddef>

#include "base/number_format.h"
#include "register/entry.h"

namespace reg {

// What one run lists, and the text of the value lines on their way out.
struct RegisterListing {
  bool show_headers = false;  // /H
  bool show_data = false;     // /A
  static constexpr size_t kLinesPerBlock = 4096;
  char text[kLinesPerBlock * (2 * base::LISTING_VALUE_WIDTH + 3)];
};

void print_title(const RegisterListing& listing, const char* text);
void print_source_line(const RegisterListing& listing, const char* source_name);
void print_file_header(const RegisterListing& listing, const RegisterEntry& entry);
void print_graph_header(const RegisterListing& listing, const RegisterEntry& entry);
void print_state_information(const RegisterListing& listing, const RegisterEntry& entry);
void print_data_title(const RegisterListing& listing);
// A scan's values with /A: one line per point of one or two values.
void print_values(RegisterListing& listing, const float* values, size_t count, int values_per_point);

}  // namespace reg
