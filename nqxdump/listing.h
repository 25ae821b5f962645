// The readable listing of an NQX image: the file header as a directory, every
// header record with its field names and values, extra records, the data
// records with a summary, and on request every value with its x value.
#pragma once

#include <cstdio>

#include "nqx/accessors.h"
#include "nqx/held_image.h"
#include "nqxdump/slice.h"

namespace nqxdump {

void print_records(FILE* out, nqx::NqxImage image, const char* name);

// The values, point by point with its x value, per vector and scan: those
// that carry data (nqx/valid_points.h), or every one with `all_points`;
// read from the file one vector at a time. Throws nqx::Error when the file
// cannot be read.
// With a slice, only its scans and points.
void print_values(FILE* out, const nqx::HeldImage& file, bool all_points = false, const Slice& slice = {});

// Text of a fixed-size field up to its first NUL, with every byte that is not
// printable ASCII shown as '?'. `out` holds at least length + 1 bytes.
void printable_text(char* out, const char* field, size_t length);

}  // namespace nqxdump
