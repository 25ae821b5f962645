/*
 * Walks the records of an NQX image in two ways: list by list, as the directory in the file header
 * announces them, and straight through the bytes, each record's size leading to the next.
 * ListWalker carries the first way: next() checks the count, looks the record up, tests that it
 * moves on, and only then advances. list_records and directory_records are built on it. The
 * records they hand out are pointers, so the image's bytes must outlive them.
 */
#include "nqx/lists.h"

#include <cstddef>

#include "nqx/accessors.h"
#include "nqx/directory.h"

namespace nqx {

namespace {

int16_t count_of(NqxImage image, NqxList list) {
  // Without a file header the count is 0, so the first next() ends the list as complete.
  if (!has_file_header(image)) return 0;
  return file_header16(image, directory_entry(list).count_field);
}

}  // namespace

ListWalker::ListWalker(NqxImage image, NqxList list) : image_(image), list_(list), count_(count_of(image, list)) {
  if (list == NqxList::extra_records && has_file_header(image)) {
    extra_offset_ = file_header32(image, directory_entry(NqxList::extra_records).offset_field);
  }
}

// Extra records differ in size: each one is reached from the one before by
// its record_size, as extra_record_at steps from the start of the list.
const unsigned char* ListWalker::find_next() {
  switch (list_) {
    case NqxList::data_headers: return data_header_at(image_, index_);
    case NqxList::vector_headers: return vector_header_at(image_, index_);
    case NqxList::channel_headers: return channel_header_at(image_, index_);
    case NqxList::extra_records: {
      if (index_ == 0) return extra_record_at(image_, 0);
      const int32_t size = record_size(previous_);
      // Runs once per record, since next() calls no further lookup after a null; previous_ is set
      // here because index_ is above 0.
      extra_offset_ += size;
      if (!fits(image_, extra_offset_, NQX_RECORD_HEADER_SIZE)) return nullptr;
      const unsigned char* record = image_.bytes + extra_offset_;
      // The size is tested against the prefix first, so a zero or negative one ends the list.
      if (record_size(record) < NQX_RECORD_HEADER_SIZE || !fits(image_, extra_offset_, record_size(record))) {
        return nullptr;
      }
      return is_format_record_type(record_type(record)) ? nullptr : record;
    }
  }
  return nullptr;
}

const unsigned char* ListWalker::next() {
  if (end_ != End::none) return nullptr;
  // A negative count also ends here at once, as complete.
  if (index_ >= count_) {
    end_ = End::complete;
    return nullptr;
  }
  const unsigned char* record = find_next();
  if (record == nullptr) {
    end_ = End::not_found;
    return nullptr;
  }
  if (repeats_previous(previous_, record)) {
    end_ = End::no_progress;
    return nullptr;
  }
  previous_ = record;
  ++index_;
  return record;
}

// Drops the reason the list ended; a caller that must tell a complete list from a broken one needs
// ListWalker's end().
std::vector<const unsigned char*> list_records(NqxImage image, NqxList list) {
  std::vector<const unsigned char*> records;
  ListWalker walker(image, list);
  while (const unsigned char* record = walker.next()) records.push_back(record);
  return records;
}

bool repeats_previous(const unsigned char* previous, const unsigned char* record) {
  // With a record size of 4, the second record starts at previous + 4, below previous + 6, and is
  // refused; a size of 6 passes.
  return previous != nullptr && record < previous + NQX_RECORD_HEADER_SIZE;
}

std::vector<WalkedRecord> walk_records(NqxImage image) {
  std::vector<WalkedRecord> walk;
  int64_t end = file_end(image);
  // An end that is not positive or lies past the image gives way to the image's size.
  if (end <= 0 || end > image.size) end = image.size;
  int64_t at = NQX_FILE_HEADER_AT;
  while (at < end && fits(image, at, NQX_RECORD_HEADER_SIZE)) {
    const int32_t size = record_size(image.bytes + at);
    if (size < NQX_RECORD_HEADER_SIZE) break;
    // Only the prefix is known to be inside: in a 100-byte image a record at 2 of size 200 is
    // still listed, then at becomes 202 and the loop stops.
    walk.push_back({static_cast<int32_t>(at), record_type(image.bytes + at), size});
    at += size;
  }
  return walk;
}

int32_t scans_of(NqxImage image, const unsigned char* data_header) {
  const unsigned char* scan = scan_header_of(image);
  if (scan == nullptr || be16(data_header, offsetof(NqxDataHeader, per_scan)) == 0) return 1;
  return be16(scan, offsetof(NqxScanHeader, scan_count));
}

namespace {

// The records of a list as far as it can be read.
void add_list(std::vector<ListedRecord>& records, NqxImage image, const char* kind, NqxList list) {
  ListWalker walker(image, list);
  while (const unsigned char* record = walker.next()) records.push_back({kind, walker.index() - 1, record});
}

}  // namespace

std::vector<ListedRecord> directory_records(NqxImage image) {
  std::vector<ListedRecord> records;
  if (!has_file_header(image)) return records;
  records.push_back({"file header", -1, file_header(image)});
  if (const unsigned char* meas = meas_header_of(image)) records.push_back({"measurement header", -1, meas});
  add_list(records, image, "data header", NqxList::data_headers);
  add_list(records, image, "vector header", NqxList::vector_headers);
  add_list(records, image, "channel header", NqxList::channel_headers);
  add_list(records, image, "extra record", NqxList::extra_records);
  if (const unsigned char* scan = scan_header_of(image)) records.push_back({"scan header", -1, scan});
  if (const unsigned char* x = x_data_of(image)) records.push_back({"x data", -1, x});
  if (const unsigned char* y = y_data_of(image)) records.push_back({"y data", -1, y});
  return records;
}

}  // namespace nqx
