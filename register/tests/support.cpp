#include "register/tests/support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "nqx/byte_order.h"
#include "register/writing.h"

namespace {

void remove_tree(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return;
  if (S_ISDIR(status.st_mode)) {
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* item = readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") remove_tree(path + "/" + name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TempDir::TempDir() {
  char pattern[] = "/tmp/register-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  path_ = made != nullptr ? made : "/tmp";
}

TempDir::~TempDir() { remove_tree(path_); }

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path_.c_str())) {
    while (dirent* item = readdir(dir)) {
      const std::string name = item->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

ProcessResult run_program(const std::vector<std::string>& args, const std::string& directory,
                          long file_size_limit) {
  TempDir capture;
  const std::string out_path = capture.file("stdout");
  const std::string err_path = capture.file("stderr");
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(directory.c_str()) != 0) _exit(126);
    if (file_size_limit > 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
      const rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(REGISTER_PROGRAM_PATH));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(REGISTER_PROGRAM_PATH, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ProcessResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_text(out_path);
  result.err = read_text(err_path);
  return result;
}

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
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
  for (const RegisterEntryFields& fields : entries) {
    LoadedEntry loaded(fields);
    write_register_output(records, loaded.entry, scan_number(loaded.entry.entry_name), loaded.values,
                          kDefaultChannels, file, "memory.DAT");
  }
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
