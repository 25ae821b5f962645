// The directory of an NQX file: the lists and single records that the file
// header counts, and the fields of its count and its offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace nqx {

// The lists that the file header's directory counts.
enum class NqxList : uint8_t {
  data_headers,
  vector_headers,
  channel_headers,
  extra_records,
};

// One entry of the file header's directory: a list (or a single record) and
// the file header fields of its count and its offset.
struct DirectoryEntry {
  const char* name;  // "data headers", as a listing names it
  const char* key;   // "data_headers", as an export names it
  size_t count_field;
  size_t offset_field;
};

// The six counted entries in file order: data, vector and channel headers,
// extra records, the scan header, the x data. (The y data has an offset only:
// there is always exactly one.)
std::span<const DirectoryEntry> directory_entries();

// The directory entry of a list.
const DirectoryEntry& directory_entry(NqxList list);

}  // namespace nqx
