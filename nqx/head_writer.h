// The one writer of an NQX file's head, the records in front of its values:
// each record is given in host order and placed in file order (big-endian)
// where the one before it ends. Both converters, the file writer and the
// fixtures lay out their heads with it; where each record goes and what the
// directory says is theirs to decide (nqx/file_layout.h draws the converters'
// layout, set_directory below computes a layout from the lists a file holds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "nqx/records.h"

namespace nqx {

class HeadWriter {
 public:
  // Places records into `out`, from its start. Placing more than `out` holds
  // is a fault of the caller's layout: std::length_error.
  explicit HeadWriter(std::span<unsigned char> out) : out_(out) {}

  void format_tag();
  // The whole record, or (for the older, shorter layouts a fixture writes)
  // only its first `size` bytes.
  void put(const NqxFileHeader& record);
  void put(const NqxMeasHeader& record, size_t size = sizeof(NqxMeasHeader));
  void put(const NqxDataHeader& record, size_t size = sizeof(NqxDataHeader));
  void put(const NqxVectorHeader& record);
  void put(const NqxChannelHeader& record, size_t size = sizeof(NqxChannelHeader));
  void put(const NqxScanHeader& record);  // the fixed part; the scan values follow with put_floats
  void put(const NqxRecordHeader& prefix);  // of the x data, the y data or an extra record
  // A record of a kind the format does not define (an extra record), turned
  // into file order by the producer's own routine.
  template <typename Record>
  void put(Record record, void (*to_file_order)(Record*)) {
    to_file_order(&record);
    put_bytes(&record, sizeof record);
  }
  // Bytes that are in file order already.
  void put_bytes(const void* bytes, size_t size);
  // Float values, each turned into file order as the converters turn their
  // values (swap_float_in_place).
  void put_floats(std::span<const float> values);

  // The bytes placed so far.
  size_t size() const { return at_; }

 private:
  unsigned char* room(size_t size);

  std::span<unsigned char> out_;
  size_t at_ = 0;
};

// What a file holds in front of its values, list by list, for the directory of
// its file header.
struct FileContents {
  int16_t data_headers = 0;
  int16_t vector_headers = 0;
  int16_t channel_headers = 0;
  int16_t extra_records = 0;
  int32_t extra_record_bytes = 0;  // the extra records' sizes together
  bool scan_header = false;
  bool scan_header_announced = true;  // false: it lies in the file, but the directory does not name it
  int32_t scan_header_size = 0;       // its record_size, scan values included
  bool x_data = false;
  int32_t x_data_size = 0;  // its record_size
  // The sizes of each record of these kinds (the older revision's are shorter).
  int32_t meas_header_size = NQX_MEAS_HEADER_SIZE;
  int32_t data_header_size = NQX_DATA_HEADER_SIZE;
  int32_t channel_header_size = NQX_CHANNEL_HEADER_SIZE;
};

// Sets the six counts and seven offsets of the file header for a file that
// holds `contents`, laid out front to back: each list where the one before it
// ends, an absent one with count 0 and offset -1, the y data after the last.
void set_directory(NqxFileHeader* header, const FileContents& contents);

}  // namespace nqx
