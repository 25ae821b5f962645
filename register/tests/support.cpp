#include "register/tests/support.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "frame/testing/process.h"

#include "nqx/byte_order.h"
#include "register/writing.h"

using namespace frame;
using namespace nqx;
using namespace reg;

ProgramRun run_program(const std::vector<std::string>& args, const std::string& directory,
                       long file_size_limit) {
  ProcessOptions options;
  options.working_directory = directory;
  if (file_size_limit > 0) options.file_size_limit = file_size_limit;
  const ProcessResult result = run_process(REGISTER_PROGRAM_PATH, args, options);
  return ProgramRun{result.signal != 0 ? 128 + result.signal : result.exit_status, result.out, result.err};
}

LoadedEntry::LoadedEntry(const RegisterEntryFields& fields) {
  std::vector<unsigned char> bytes = build_register_entry(fields);
  FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
  RegisterFileReader reader{file, "memory", 0};
  next_entry(&reader, &entry);
  std::fclose(file);
  values = values_per_point(entry);
}

LoadedEntry::~LoadedEntry() { free_entry_arrays(&entry); }

std::vector<unsigned char> convert_in_memory(const std::vector<RegisterEntryFields>& entries,
                                             RegisterNqxRecords* records) {
  RegisterNqxRecords own{};
  if (records == nullptr) records = &own;
  FILE* file = std::tmpfile();
  const ScanOutput out{file, "memory.DAT"};
  auto image = std::make_unique<ScanImage>();
  auto listing = std::make_unique<RegisterListing>();
  bool later_scans = false;
  for (const RegisterEntryFields& fields : entries) {
    LoadedEntry loaded(fields);
    const int scan = scan_number(loaded.entry.entry_name);
    later_scans = later_scans || scan > 1;
    write_register_output(records, loaded.entry, scan, loaded.values, kDefaultChannels, image.get(), listing.get(), out);
  }
  // As the converter completes a file with later scans.
  if (later_scans) write_head(out, image->head);
  std::fflush(file);
  std::vector<unsigned char> bytes;
  std::rewind(file);
  unsigned char buffer[4096];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + count);
  std::fclose(file);
  return bytes;
}

int16_t be16(const std::vector<unsigned char>& bytes, size_t offset) { return load_be16(bytes.data() + offset); }
int32_t be32(const std::vector<unsigned char>& bytes, size_t offset) { return load_be32(bytes.data() + offset); }
float be_float(const std::vector<unsigned char>& bytes, size_t offset) {
  return load_be_float(bytes.data() + offset);
}
double be_double(const std::vector<unsigned char>& bytes, size_t offset) {
  return load_be_double(bytes.data() + offset);
}

float y_value(const std::vector<unsigned char>& bytes, size_t index) {
  return be_float(bytes, NQX_Y_VALUES_AT + 4 * index);
}
