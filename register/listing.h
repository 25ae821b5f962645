// The /H and /A listing of a register file: the source line, the three header
// blocks of every entry and, with /A, every value written.
#pragma once

#include "register/entry.h"

// Set by /H and /A; the listing prints only when one of them is on.
extern bool show_headers;
extern bool show_data;

void print_title(const char* text);
void print_source_line(const char* source_name);
void print_file_header(const RegisterEntry& entry);
void print_graph_header(const RegisterEntry& entry);
void print_state_information(const RegisterEntry& entry);
void print_data_title();
void print_values(float y0);
void print_values(float y0, float y1);
