// The /H and /A listing of a register file: the source line, the three header
// blocks of every entry and, with /A, every value written. Nothing is printed
// unless the run has /H or /A on; values only with /A.
#pragma once

#include <cstddef>

#include "register/entry.h"

namespace reg {

void print_title(const char* text);
void print_source_line(const char* source_name);
void print_file_header(const RegisterEntry& entry);
void print_graph_header(const RegisterEntry& entry);
void print_state_information(const RegisterEntry& entry);
void print_data_title();
// A scan's values with /A: one line per point of one or two values.
void print_values(const float* values, size_t count, int values_per_point);

}  // namespace reg
