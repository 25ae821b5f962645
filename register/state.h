// The program-wide state of one 10TONQX run, in static storage. A run starts
// by resetting it, so that the converter can be run again in one process.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/output_file.h"
#include "register/converter.h"
#include "register/entry.h"
#include "register/mapping.h"

namespace reg {

// A later scan in progress: what is needed to put its file back as it was
// after the previous scan.
struct LaterScanBackup {
  bool pending = false;
  std::vector<unsigned char> head;  // the file's bytes before its first scan values
  off_t size = 0;
};

// Everything a run keeps from one entry to the next.
struct RegisterRun {
  Options options;                    // as the run was given them
  const char* source_name = nullptr;  // options.source
  const char* source_path = nullptr;  // the file it names: /dev/stdin for a "-"
  FILE* source_file = nullptr;
  RegisterEntry entry = {};
  RegisterNqxRecords records = {};
  // The file of the last scan-1 entry: its temporary file while scan 1 is
  // written, then the file in place, kept open for the later scans, so that
  // they never reach it through its name again.
  frame::OutputFile output;
  LaterScanBackup backup;
  char destination_name[PATH_MAX] = "";  // the output's name in options.directory
  std::vector<std::string> written;      // every output file, in the order first written
  bool has_first_scan = false;  // a scan-1 entry was written in this run
  int last_scan = 0;            // last scan number written to destination_name
  bool output_is_regular = false;  // destination_name is a regular file (known from scan 2 on)
  unsigned first_scan_data_length = 0;
  int first_scan_values_per_point = 0;
};

extern RegisterRun register_run;

}  // namespace reg
