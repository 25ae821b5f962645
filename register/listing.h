// The /H and /A listing of a register file: the source line, the three header
// blocks of every entry and, with /A, every value written. Nothing is printed
// unless the run has /H or /A on; values only with /A.
#pragma once

#include "register/entry.h"

namespace reg {

void print_title(const char* text);
void print_source_line(const char* source_name);
void print_file_header(const RegisterEntry& entry);
void print_graph_header(const RegisterEntry& entry);
void print_state_information(const RegisterEntry& entry);
void print_data_title();
void print_values(float y0);
void print_values(float y0, float y1);

}  // namespace reg
