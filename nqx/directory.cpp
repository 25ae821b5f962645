/*
 * Maps each counted entry of the file header to the byte positions of its count and offset fields,
 * so that generic code can read any entry without naming struct members.
 */
#include "nqx/directory.h"

#include "nqx/records.h"

namespace nqx {

namespace {

// Its first four rows must keep the order of NqxList, because directory_entry() uses the enum
// value as the index: channel_headers is 2, the third row.
const DirectoryEntry kDirectory[] = {
    {"data headers", "data_headers", offsetof(NqxFileHeader, data_header_count),
     offsetof(NqxFileHeader, data_header_offset)},
    {"vector headers", "vector_headers", offsetof(NqxFileHeader, vector_header_count),
     offsetof(NqxFileHeader, vector_header_offset)},
    {"channel headers", "channel_headers", offsetof(NqxFileHeader, channel_header_count),
     offsetof(NqxFileHeader, channel_header_offset)},
    {"extra records", "extra_records", offsetof(NqxFileHeader, extra_record_count),
     offsetof(NqxFileHeader, extra_record_offset)},
    {"scan header", "scan_header", offsetof(NqxFileHeader, scan_header_count),
     offsetof(NqxFileHeader, scan_header_offset)},
    {"x data", "x_data", offsetof(NqxFileHeader, x_data_count), offsetof(NqxFileHeader, x_data_offset)},
};

}  // namespace

// The span views a static table, so it stays valid throughout the program.
std::span<const DirectoryEntry> directory_entries() { return kDirectory; }

// The lists come first in the directory, in the order of NqxList.
const DirectoryEntry& directory_entry(NqxList list) { return kDirectory[static_cast<size_t>(list)]; }

}  // namespace nqx
