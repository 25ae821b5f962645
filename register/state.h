// The state of one 10TONQX run: made for each conversion and handed down to
// every step, so that conversions on several threads never meet.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "base/output_file.h"
#include "register/entry.h"
#include "register/listing.h"
#include "register/mapping.h"
#include "register/options.h"
#include "register/writing.h"

namespace reg {

// Everything a run keeps from one entry to the next.
struct RegisterRun {
  Options options;                    // as the run was given them
  const char* source_name = nullptr;  // options.source
  const char* source_path = nullptr;  // the file it names: /dev/stdin for a "-"
  FILE* source_file = nullptr;
  RegisterEntry entry = {};
  RegisterNqxRecords records = {};
  // The file of the last scan-1 entry, written whole into its temporary file
  // with every later scan, and put in place once the waterfall ends.
  base::Output output;
  bool output_failed = false;            // writing the file failed: nothing of it is put in place
  char destination_name[PATH_MAX] = "";  // the output's name in options.directory
  int last_scan = 0;                     // the last complete scan in the output; 0 while scan 1 is written
  unsigned first_scan_data_length = 0;
  int first_scan_values_per_point = 0;
  // The file as after its last complete scan: its head and its size.
  unsigned char complete_head[NQX_Y_VALUES_AT] = {};
  off_t complete_size = 0;
  std::vector<std::string> written;      // every output file, in the order first written
  base::FoldersToSync folders;          // where the files written took their names
  RegisterListing listing;
  ScanImage image;
  PendingValues pending;  // later scans' values on their way into the file
  char source_buffer[1 << 16];
};

}  // namespace reg
