/*
 * Finds the records of a file image held as big-endian bytes, and brings header records of a
 * shorter layout up to the current one. The lookups start from the counts and offsets in the file
 * header, check them against the image and return a pointer into it, or null; nothing is copied,
 * so a result is good only while the image's bytes stay in place. An upgrade fills double fields
 * from their single-precision copies, and the sync functions go the other way. Upgrading a record
 * in a file also shifts the file header's list offsets, on which the lookups depend.
 */
#include "nqx/accessors.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "nqx/byte_order.h"
#include "nqx/directory.h"

namespace nqx {

namespace {

// The record at `offset` when its fixed part is held and its own record_size
// (when larger) lies inside the file.
const unsigned char* record_at(NqxImage image, int64_t offset, int32_t fixed_size) {
  if (!fits(image, offset, fixed_size)) return nullptr;
  const unsigned char* record = image.bytes + offset;
  const int32_t own_size = record_size(record);
  // A record shorter than fixed_size still passes when the file holds fixed_size bytes from its
  // start. Fields beyond its own record_size are then bytes of whatever follows it, so a caller
  // must look at the size before using them.
  if (own_size > fixed_size && !in_file(image, offset, own_size)) return nullptr;
  return record;
}

// Record i of a fixed-size list of the directory; the stride is the
// record_size of the list's first record.
const unsigned char* fixed_list_record(NqxImage image, const DirectoryEntry& list, int16_t i, int32_t fixed_size) {
  if (!has_file_header(image)) return nullptr;
  const int16_t count = file_header16(image, list.count_field);
  const int32_t list_offset = file_header32(image, list.offset_field);
  if (i < 0 || i >= count || list_offset == NQX_ABSENT) return nullptr;
  // The prefix of the first record must be held before its size can be read as the stride.
  if (!fits(image, list_offset, NQX_RECORD_HEADER_SIZE)) return nullptr;
  const int32_t stride =
      be32(image.bytes + list_offset, offsetof(NqxRecordHeader, record_size));
  // Taking the stride from the file lets lists of shorter records be read too, but it needs all
  // records of a list to have one size. A list at 1000 with stride 200 has record 3 at 1600. The
  // 64-bit product cannot overflow.
  return record_at(image, int64_t{list_offset} + int64_t{i} * stride, fixed_size);
}

// The current size of record types 10 to 14, 0 for the others.
int32_t current_size(int16_t type) {
  // upgrade_record takes 0 to mean that the type has nothing to upgrade.
  switch (type) {
    case NQX_FILE_HEADER: return NQX_FILE_HEADER_SIZE;
    case NQX_MEAS_HEADER: return NQX_MEAS_HEADER_SIZE;
    case NQX_DATA_HEADER: return NQX_DATA_HEADER_SIZE;
    case NQX_VECTOR_HEADER: return NQX_VECTOR_HEADER_SIZE;
    case NQX_CHANNEL_HEADER: return NQX_CHANNEL_HEADER_SIZE;
    default: return 0;
  }
}

// The list offsets of the file header that lie behind a record of `type`.
size_t first_moved_offset(int16_t type) {
  // The result is where upgrade_record_in_file begins its walk to the end of the file header, so
  // each case relies on the offset fields standing in the order of the lists in the file. The
  // measurement header has no offset field of its own; it lies between the file header and the
  // data headers and so moves the same lists as the file header.
  switch (type) {
    case NQX_FILE_HEADER:
    case NQX_MEAS_HEADER: return offsetof(NqxFileHeader, data_header_offset);
    case NQX_DATA_HEADER: return offsetof(NqxFileHeader, vector_header_offset);
    case NQX_VECTOR_HEADER: return offsetof(NqxFileHeader, channel_header_offset);
    case NQX_CHANNEL_HEADER: return offsetof(NqxFileHeader, extra_record_offset);
    case NQX_SCAN_HEADER: return offsetof(NqxFileHeader, x_data_offset);
    case NQX_X_DATA: return offsetof(NqxFileHeader, y_data_offset);
    default: return NQX_FILE_HEADER_SIZE;  // nothing moves
  }
}

// A double rounded to single precision; values beyond the float range become
// infinities, as IEEE rounding gives them.
float to_single(double value) {
  // The range is tested before the cast because converting a double outside the float range is
  // undefined in C++. 1e39 becomes infinity; a NaN fails both tests and goes through the cast.
  if (value > FLT_MAX) return INFINITY;
  if (value < -FLT_MAX) return -INFINITY;
  return static_cast<float>(value);
}

// Writes fields beyond the end of the shorter record, so upgrade_record checks the capacity first.
// Center frequency and span come from their float copies; the other fields have no source in the
// old record and get fixed values.
void upgrade_meas_header(unsigned char* record) {
  store_be_double(record + offsetof(NqxMeasHeader, center_freq),
                  load_be_float(record + offsetof(NqxMeasHeader, center_freq_f)));
  store_be_double(record + offsetof(NqxMeasHeader, span),
                  load_be_float(record + offsetof(NqxMeasHeader, span_f)));
  store_be_double(record + offsetof(NqxMeasHeader, spare_118), 0.0);
  store_be16(record + offsetof(NqxMeasHeader, meas_code), NQX_UNSPECIFIED);
  store_be16(record + offsetof(NqxMeasHeader, real_time), 0);
  store_be16(record + offsetof(NqxMeasHeader, spare_130), NQX_UNSPECIFIED);
  store_be_double(record + offsetof(NqxMeasHeader, spare_132), 0.0);
}

// Start and increment are widened from their float copies, with no more precision than those had.
// A shorter record cannot tell per_scan or freq_domain_flag, so both are set to 1.
void upgrade_data_header(unsigned char* record) {
  store_be_double(record + offsetof(NqxDataHeader, x_start),
                  load_be_float(record + offsetof(NqxDataHeader, x_start_f)));
  store_be_double(record + offsetof(NqxDataHeader, x_increment),
                  load_be_float(record + offsetof(NqxDataHeader, x_increment_f)));
  store_be16(record + offsetof(NqxDataHeader, per_scan), 1);
  store_be16(record + offsetof(NqxDataHeader, freq_domain_flag), 1);
}

// Nothing here is derived from the old record: the added fields get fixed values, all 0 except
// filter_flag and spare_152, which are 1.
void upgrade_channel_header(unsigned char* record) {
  store_be16(record + offsetof(NqxChannelHeader, spare_146), 0);
  store_be16(record + offsetof(NqxChannelHeader, filter_flag), 1);
  store_be16(record + offsetof(NqxChannelHeader, spare_150), 0);
  store_be_double(record + offsetof(NqxChannelHeader, spare_152), 1.0);
  store_be_double(record + offsetof(NqxChannelHeader, spare_160), 0.0);
  store_be_double(record + offsetof(NqxChannelHeader, spare_168), 0.0);
  store_be_double(record + offsetof(NqxChannelHeader, spare_176), 0.0);
  store_be_double(record + offsetof(NqxChannelHeader, spare_184), 0.0);
}

// The double is the master and the float is overwritten, the reverse of what the upgrades do.
void sync_float_from_double(unsigned char* record, size_t float_field, size_t double_field) {
  store_be_float(record + float_field, to_single(load_be_double(record + double_field)));
}

}  // namespace

// This record is found by position, directly behind the file header. Using the file header's own
// record_size instead of the current constant keeps that right for a header of another length.
const unsigned char* meas_header_of(NqxImage image) {
  if (!has_file_header(image)) return nullptr;
  const int32_t file_header_size = file_header32(image, offsetof(NqxFileHeader, record_size));
  return record_at(image, int64_t{NQX_FILE_HEADER_AT} + file_header_size, NQX_MEAS_HEADER_SIZE);
}

const unsigned char* data_header_at(NqxImage image, int16_t i) {
  return fixed_list_record(image, directory_entry(NqxList::data_headers), i, NQX_DATA_HEADER_SIZE);
}

// Here i counts through the vector headers of the whole file; vector_header_of turns a data
// header, row and column into such a number.
const unsigned char* vector_header_at(NqxImage image, int16_t i) {
  return fixed_list_record(image, directory_entry(NqxList::vector_headers), i, NQX_VECTOR_HEADER_SIZE);
}

const unsigned char* channel_header_at(NqxImage image, int16_t i) {
  return fixed_list_record(image, directory_entry(NqxList::channel_headers), i, NQX_CHANNEL_HEADER_SIZE);
}

// Extra records differ in size, so record i is reached by stepping over all those before it, and
// the cost grows with i.
const unsigned char* extra_record_at(NqxImage image, int16_t i) {
  if (!has_file_header(image)) return nullptr;
  const int16_t count = file_header16(image, offsetof(NqxFileHeader, extra_record_count));
  const int32_t list_offset = file_header32(image, offsetof(NqxFileHeader, extra_record_offset));
  if (i < 0 || i >= count || list_offset == NQX_ABSENT) return nullptr;
  int64_t offset = list_offset;
  for (int16_t step = 0;; ++step) {
    if (!fits(image, offset, NQX_RECORD_HEADER_SIZE)) return nullptr;
    const int32_t size = be32(image.bytes + offset, offsetof(NqxRecordHeader, record_size));
    // A record smaller than its prefix cannot be stepped over.
    if (size < NQX_RECORD_HEADER_SIZE) return nullptr;
    // The test comes after the size checks, so record i itself must pass them too, not only the
    // records stepped over.
    if (step == i) break;
    offset += size;
  }
  const unsigned char* record = record_at(image, offset, NQX_RECORD_HEADER_SIZE);
  // A record of one of the format's own types is not handed out as an extra record. Only record i
  // is tested, not those passed on the way.
  if (record == nullptr || is_format_record_type(be16(record, 0))) return nullptr;
  return record;
}

// The scan header is returned only when the count is exactly 1; any other count gives null.
const unsigned char* scan_header_of(NqxImage image) {
  if (!has_file_header(image)) return nullptr;
  const int16_t count = file_header16(image, offsetof(NqxFileHeader, scan_header_count));
  const int32_t offset = file_header32(image, offsetof(NqxFileHeader, scan_header_offset));
  if (count != 1 || offset == NQX_ABSENT) return nullptr;
  return record_at(image, offset, NQX_SCAN_HEADER_SIZE);
}

// Only the prefix is a fixed part here. The data behind it is covered by record_at, which also
// wants the record's full record_size inside the file.
const unsigned char* x_data_of(NqxImage image) {
  if (!has_file_header(image)) return nullptr;
  const int32_t offset = file_header32(image, offsetof(NqxFileHeader, x_data_offset));
  if (offset == NQX_ABSENT) return nullptr;
  return record_at(image, offset, NQX_RECORD_HEADER_SIZE);
}

const unsigned char* y_data_of(NqxImage image) {
  if (!has_file_header(image)) return nullptr;
  const int32_t offset = file_header32(image, offsetof(NqxFileHeader, y_data_offset));
  if (offset == NQX_ABSENT) return nullptr;
  return record_at(image, offset, NQX_RECORD_HEADER_SIZE);
}

// Rows vary fastest: with 3 rows and 2 columns, row 1 of column 1 is 1 * 3 + 1 = 4. The header
// must not be null. A row or column out of range gives -1, which vector_header_of turns into null.
int64_t vector_ordinal(const unsigned char* header, int16_t r, int16_t c) {
  const int16_t rows = be16(header, offsetof(NqxDataHeader, row_count));
  const int16_t columns = be16(header, offsetof(NqxDataHeader, column_count));
  if (r < 0 || r >= rows || c < 0 || c >= columns) return -1;
  return int64_t{c} * rows + r;
}

const unsigned char* vector_header_of(NqxImage image, int16_t d, int16_t r, int16_t c) {
  const unsigned char* data_header = data_header_at(image, d);
  if (data_header == nullptr) return nullptr;
  const int64_t ordinal = vector_ordinal(data_header, r, c);
  if (ordinal < 0) return nullptr;
  // The file header can be read without a check of its own, because data_header_at has already
  // returned null for an image that lacks one.
  const int32_t list_offset = file_header32(image, offsetof(NqxFileHeader, vector_header_offset));
  if (list_offset == NQX_ABSENT || !fits(image, list_offset, NQX_RECORD_HEADER_SIZE)) {
    return nullptr;
  }
  // The data header's vectors are consecutive in the file's list. With a first index of 6 and
  // ordinal 4 the number is 10, which in a list at 1000 with stride 40 lies at 1400.
  const int64_t number =
      be32(data_header, offsetof(NqxDataHeader, first_vector_index)) + ordinal;
  const int32_t stride =
      be32(image.bytes + list_offset, offsetof(NqxRecordHeader, record_size));
  return record_at(image, list_offset + number * stride, NQX_VECTOR_HEADER_SIZE);
}

// The Y data is taken as the last record, so the file ends at its offset plus its size: 2000 and
// 500 give 2500. 0 means that no end can be told. The sum is made in 64 bits and then limited to
// the int32_t range, and it may exceed the bytes held.
int32_t file_end(NqxImage image) {
  if (!has_file_header(image)) return 0;
  const int32_t y_offset = file_header32(image, offsetof(NqxFileHeader, y_data_offset));
  if (y_offset == NQX_ABSENT || !fits(image, y_offset, NQX_RECORD_HEADER_SIZE)) return 0;
  const int64_t end =
      int64_t{y_offset} + be32(image.bytes + y_offset, offsetof(NqxRecordHeader, record_size));
  if (end > INT32_MAX) return INT32_MAX;
  return end < 0 ? 0 : static_cast<int32_t>(end);
}

int32_t copy_record(const void* source, void* destination, int32_t capacity) {
  if (source == nullptr || destination == nullptr || source == destination) return 0;
  const auto* prefix = static_cast<const unsigned char*>(source);
  // The cast keeps the count within 0 to 65535, so it cannot turn negative on its way to size_t.
  const int32_t count =
      static_cast<uint16_t>(load32(prefix + offsetof(NqxRecordHeader, record_size)));
  // A record that does not fit is not copied in part; the caller sees 0.
  if (count > capacity) return 0;
  std::memmove(destination, source, static_cast<size_t>(count));
  return count;
}

// False is returned only before the first store, so a refused record is unchanged. The capacity is
// the room at the record, not its present size, since the upgrade writes past the old end.
bool upgrade_record(unsigned char* record, int32_t capacity) {
  if (record == nullptr || capacity < NQX_RECORD_HEADER_SIZE) return false;
  const int16_t type = be16(record, offsetof(NqxRecordHeader, record_type));
  const int32_t size = record_size(record);
  const int32_t target = current_size(type);
  if (target == 0) return true;  // no older layout for this type
  if (capacity < target) return false;
  if (type == NQX_MEAS_HEADER && size < NQX_MEAS_HEADER_SIZE) upgrade_meas_header(record);
  if (type == NQX_DATA_HEADER && size < NQX_DATA_HEADER_SIZE) upgrade_data_header(record);
  if (type == NQX_CHANNEL_HEADER && size < NQX_CHANNEL_HEADER_SIZE) upgrade_channel_header(record);
  // Stored last, after the old size has chosen what to fill. A second call then finds the current
  // size and does not overwrite the doubles from the floats again. File and vector headers get
  // only this size.
  store_be32(record + offsetof(NqxRecordHeader, record_size), target);
  return true;
}

// Changes the record and the file header's offsets but moves no bytes behind the record; the room
// for its growth has to be there already. With a null file header only the record is upgraded.
bool upgrade_record_in_file(unsigned char* file_header, unsigned char* record, int32_t capacity) {
  if (record == nullptr || capacity < NQX_RECORD_HEADER_SIZE) return false;
  // Must be read before the upgrade, which overwrites it.
  const int32_t old_size = record_size(record);
  if (!upgrade_record(record, capacity)) return false;
  const int64_t change =
      int64_t{record_size(record)} - old_size;
  if (change == 0 || file_header == nullptr) return true;
  const int16_t type = be16(record, offsetof(NqxRecordHeader, record_type));
  // Every later list shifts by the growth: a record going from 100 to 140 bytes turns an offset of
  // 1000 into 1040. Absent lists keep their marker, which would otherwise look like a real offset.
  for (size_t field = first_moved_offset(type); field < NQX_FILE_HEADER_SIZE; field += 4) {
    const int32_t offset = be32(file_header, field);
    if (offset != NQX_ABSENT) store_be32(file_header + field, static_cast<int32_t>(offset + change));
  }
  return true;
}

void sync_single_copies(unsigned char* record, int32_t capacity) {
  if (record == nullptr || capacity < NQX_RECORD_HEADER_SIZE) return;
  const int16_t type = be16(record, offsetof(NqxRecordHeader, record_type));
  // The capacity test makes sure that the double fields are there; a shorter record keeps its
  // floats, which are its only values.
  if (type == NQX_MEAS_HEADER && capacity >= NQX_MEAS_HEADER_SIZE) {
    sync_float_from_double(record, offsetof(NqxMeasHeader, center_freq_f),
                           offsetof(NqxMeasHeader, center_freq));
    sync_float_from_double(record, offsetof(NqxMeasHeader, span_f), offsetof(NqxMeasHeader, span));
  } else if (type == NQX_DATA_HEADER && capacity >= NQX_DATA_HEADER_SIZE) {
    sync_float_from_double(record, offsetof(NqxDataHeader, x_start_f),
                           offsetof(NqxDataHeader, x_start));
    sync_float_from_double(record, offsetof(NqxDataHeader, x_increment_f),
                           offsetof(NqxDataHeader, x_increment));
  }
}

// Walks record by record from the file header, each size leading to the next record. If file_end
// gives 0, nothing is changed.
void sync_all_records(unsigned char* bytes, int32_t size) {
  const NqxImage image{bytes, size};
  int64_t end = file_end(image);
  // The Y record's size may claim more bytes than are held.
  if (end > size) end = size;
  int64_t offset = NQX_FILE_HEADER_AT;
  while (end - offset > 0 && fits(image, offset, NQX_RECORD_HEADER_SIZE)) {
    const int32_t record_size = be32(bytes + offset, offsetof(NqxRecordHeader, record_size));
    // A size of 0 would keep the walk in place forever, and a negative one would send it
    // backwards.
    if (record_size < NQX_RECORD_HEADER_SIZE) return;
    // A record is given only its own bytes: the copies of a record still in
    // the shorter layout are not taken from the record behind it.
    const int64_t room = std::min<int64_t>(record_size, size - offset);
    sync_single_copies(bytes + offset, static_cast<int32_t>(room));
    offset += record_size;
  }
}

}  // namespace nqx
