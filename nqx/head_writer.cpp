/*
 * Fills a caller's buffer front to back with big-endian records and works out the directory of a
 * file header. The put methods claim their bytes through room, which moves the shared position
 * at_, so records land in the order of the calls. set_directory works without a writer on a header
 * in host order, so it has to run before that header is put.
 */
#include "nqx/head_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "nqx/byte_order.h"
#include "nqx/fields.h"

namespace nqx {

namespace {

template <typename Record>
void place(unsigned char* at, Record record, void (*to_file_order)(Record*), size_t size) {
  // The record came by value, so the caller's copy stays in host order. It is swapped whole before
  // it is cut to `size`, which must not exceed the record.
  to_file_order(&record);
  std::memcpy(at, &record, size);
}

int32_t list_offset(bool present, int32_t offset) { return present ? offset : NQX_ABSENT; }

}  // namespace

unsigned char* HeadWriter::room(size_t size) {
  // Compares with the space left: at_ never passes the end, so the subtraction cannot wrap, while
  // at_ + size could.
  if (size > out_.size() - at_) throw std::length_error("an NQX head larger than its buffer");
  unsigned char* at = out_.data() + at_;
  at_ += size;
  return at;
}

void HeadWriter::format_tag() { put_bytes(NQX_FORMAT_TAG, NQX_FORMAT_TAG_SIZE); }

void HeadWriter::put(const NqxFileHeader& record) {
  place(room(sizeof record), record, swap_file_header, sizeof record);
}

void HeadWriter::put(const NqxMeasHeader& record, size_t size) {
  size = std::min(size, sizeof record);
  place(room(size), record, swap_meas_header, size);
}

void HeadWriter::put(const NqxDataHeader& record, size_t size) {
  size = std::min(size, sizeof record);
  place(room(size), record, swap_data_header, size);
}

void HeadWriter::put(const NqxVectorHeader& record) {
  place(room(sizeof record), record, swap_vector_header, sizeof record);
}

void HeadWriter::put(const NqxChannelHeader& record, size_t size) {
  size = std::min(size, sizeof record);
  place(room(size), record, swap_channel_header, size);
}

void HeadWriter::put(const NqxScanHeader& record) {
  place(room(sizeof record), record, swap_scan_header, sizeof record);
}

void HeadWriter::put(const NqxRecordHeader& prefix) {
  place(room(sizeof prefix), prefix, swap_record_header, sizeof prefix);
}

void HeadWriter::put_bytes(const void* bytes, size_t size) {
  if (size > 0) std::memcpy(room(size), bytes, size);
}

void HeadWriter::put_floats(std::span<const float> values) {
  // Claims room for the whole span at once, so too many values throw before the first is written.
  unsigned char* at = room(4 * values.size());
  for (const float value : values) {
    store_float(at, value);
    swap_float_in_place(at);
    at += 4;
  }
}

void set_directory(NqxFileHeader* header, const FileContents& c) {
  // With default sizes and one data, one vector and two channel headers, `at` goes 206, 340, 358,
  // 742.
  int32_t at = NQX_FILE_HEADER_AT + NQX_FILE_HEADER_SIZE + c.meas_header_size;
  header->data_header_count = c.data_headers;
  header->data_header_offset = list_offset(c.data_headers > 0, at);
  at += c.data_headers * c.data_header_size;
  header->vector_header_count = c.vector_headers;
  header->vector_header_offset = list_offset(c.vector_headers > 0, at);
  at += c.vector_headers * NQX_VECTOR_HEADER_SIZE;
  header->channel_header_count = c.channel_headers;
  header->channel_header_offset = list_offset(c.channel_headers > 0, at);
  at += c.channel_headers * c.channel_header_size;
  header->extra_record_count = c.extra_records;
  header->extra_record_offset = list_offset(c.extra_records > 0, at);
  at += c.extra_record_bytes;
  const bool announced = c.scan_header && c.scan_header_announced;
  header->scan_header_count = announced ? 1 : 0;
  header->scan_header_offset = list_offset(announced, at);
  // An unannounced scan header still takes up its bytes, so what follows moves behind it.
  if (c.scan_header) at += c.scan_header_size;
  header->x_data_count = c.x_data ? 1 : 0;
  header->x_data_offset = list_offset(c.x_data, at);
  if (c.x_data) at += c.x_data_size;
  header->y_data_offset = at;
}

}  // namespace nqx
