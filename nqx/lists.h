// The one walk over each list of an NQX image, and the walk through the whole
// file record by record. Every reader that goes through a list (the lookups,
// the layout check, the listing, the series and the exports) goes through it
// here, so that where a list ends is decided in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "nqx/directory.h"
#include "nqx/image.h"

namespace nqx {

// Walks the records of one list in list order, as the lookups find them
// (data_header_at, ..., extra_record_at), and ends the list early at its first
// record that is not found or that lies within the prefix of the record
// before it: a list whose record size is smaller than the 6-byte prefix never
// moves on, and every later record would be read from the bytes of earlier
// ones.
//
//   ListWalker headers(image, NqxList::data_headers);
//   while (const unsigned char* h = headers.next()) { ... headers.index() - 1 ... }
class ListWalker {
 public:
  enum class End : uint8_t {
    none,         // not at the end yet
    complete,     // every record the count announces was returned
    not_found,    // record index() is not inside the image (or is not an extra record)
    no_progress,  // record index() lies within the prefix of the one before
  };

  ListWalker(NqxImage image, NqxList list);

  // The next record, or null once the list has ended (end() then tells why).
  const unsigned char* next();

  // The number of records returned so far; at the end, the index of the
  // record that ended the list (the count when it is complete).
  int16_t index() const { return index_; }
  int16_t count() const { return count_; }  // as the file header gives it
  End end() const { return end_; }
  // The record returned last, or null.
  const unsigned char* previous() const { return previous_; }

 private:
  const unsigned char* find_next();

  NqxImage image_;
  NqxList list_;
  int16_t count_ = 0;
  int16_t index_ = 0;
  End end_ = End::none;
  const unsigned char* previous_ = nullptr;
  int64_t extra_offset_ = 0;  // where the next extra record starts
};

// Every record ListWalker returns for the list.
std::vector<const unsigned char*> list_records(NqxImage image, NqxList list);

// True when `record`, the next record of a list after `previous`, lies within
// the prefix of `previous`: the list's record size is too small to move on, so
// it and every later record would be read from the bytes of earlier ones.
bool repeats_previous(const unsigned char* previous, const unsigned char* record);

// A record that the directory reaches: its kind ("data header"), its index
// within its list (-1 for a record of which there is one) and where it lies.
struct ListedRecord {
  const char* kind;
  int index;
  const unsigned char* record;
};

// Every record the directory reaches, in its order: the file and measurement
// headers, the lists (each as far as it can be read), the scan header, the x
// and y data.
std::vector<ListedRecord> directory_records(NqxImage image);

struct WalkedRecord {
  int32_t offset;
  int16_t type;
  int32_t size;
};

// The records from offset 2, each stepped over by its record_size, up to the
// end of the y data record or of the image. Stops before a record whose prefix
// is not inside the image or whose size is smaller than the prefix.
std::vector<WalkedRecord> walk_records(NqxImage image);

// Scans of data header d's values: the scan header's scan_count when the file
// announces one and the data header has per_scan set, else 1.
int32_t scans_of(NqxImage image, const unsigned char* data_header);

}  // namespace nqx
