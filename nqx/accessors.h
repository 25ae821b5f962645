// Lookups over a whole NQX file image held in memory in file order (big-endian,
// starting with the format tag), and the routines that bring records of the
// older, shorter revision to the current layout.
//
// Every lookup is given the image's length and checks each offset and size
// against it before it reads: a damaged or truncated image yields null (or 0),
// never a read outside the image. A record that a lookup returns lies inside
// the file with the current layout's fixed size of its kind (the 6-byte prefix
// for x data, y data and extra records), held in memory, and with its own
// record_size inside the file where that is larger, so its fields can be read
// with the load_be* primitives of byte_order.h. In an image that holds all of
// its file (every image but the head of a file read lazily, see NqxImage) the
// whole record is held. Within a complete and consistent image every lookup
// gives what the layout rules give.
#pragma once

#include <cstdint>

#include "nqx/image.h"
#include "nqx/records.h"

namespace nqx {

// The measurement header, right after the file header.
const unsigned char* meas_header_of(NqxImage image);

// Record i of the data, vector or channel header list; the stride is the
// record_size of the list's first record. Null when i is outside 0 .. count - 1
// or the list offset is -1.
const unsigned char* data_header_at(NqxImage image, int16_t i);
const unsigned char* vector_header_at(NqxImage image, int16_t i);
const unsigned char* channel_header_at(NqxImage image, int16_t i);

// Extra record i, reached by stepping i times by record_size from the list
// offset; null when the record reached has a type from 10 to 17.
const unsigned char* extra_record_at(NqxImage image, int16_t i);

// Null unless scan_header_count is exactly 1 and the offset is not -1.
const unsigned char* scan_header_of(NqxImage image);
const unsigned char* x_data_of(NqxImage image);
const unsigned char* y_data_of(NqxImage image);

// The ordinal of row r, column c within a data header (file order):
// c * row_count + r; -1 when r or c is outside its count.
int64_t vector_ordinal(const unsigned char* data_header, int16_t r, int16_t c);

// The vector header of row r, column c of data header d: number
// first_vector_index + c * row_count + r of the vector list.
const unsigned char* vector_header_of(NqxImage image, int16_t d, int16_t r, int16_t c);

// y_data_offset + the y data record's record_size; 0 when the offset is -1 or
// the y data prefix is not inside the image.
int32_t file_end(NqxImage image);

// Copies a record held in host order: as many bytes as the low 16 bits of the
// source's record_size. Copies nothing when a pointer is null, both are the
// same, or the count exceeds `capacity` (the bytes available at either end).
// Returns the bytes copied.
int32_t copy_record(const void* source, void* destination, int32_t capacity);

// Brings one record in file order to the current layout: fills the fields
// that the older revision lacks and sets record_size to the current size of
// types 10 to 14. `capacity` is the room at `record`; nothing is done (false)
// when it is less than the current size of the record's kind, or for null.
bool upgrade_record(unsigned char* record, int32_t capacity);

// upgrade_record, then, when the size changed and file_header (file order) is
// given, moves every list offset of the file header that lies behind the
// record's list and is not -1 by the change.
bool upgrade_record_in_file(unsigned char* file_header, unsigned char* record, int32_t capacity);

// Sets the single-precision copies from their doubles: center_freq_f and
// span_f of a measurement header, x_start_f and x_increment_f of a data header.
// Other types, or a record with less than its fixed size of room, stay as they are.
void sync_single_copies(unsigned char* record, int32_t capacity);

// Walks the image from offset 2 by record_size up to file_end (and never past
// the image), calling sync_single_copies on each record. Stops at a record
// whose size is smaller than the 6-byte prefix.
void sync_all_records(unsigned char* bytes, int32_t size);

}  // namespace nqx
