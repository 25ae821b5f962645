#include "robustness/fuzz/result_checks.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nqx/layout.h"

namespace fuzz {

namespace {

std::vector<std::string> names_in_working_directory() {
  std::vector<std::string> names;
  DIR* d = opendir(".");
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

[[noreturn]] void finding(const std::string& name, const std::string& what, int exit_status) {
  std::fprintf(stderr, "result check: '%s' %s (the run ended with status %d)\n", name.c_str(), what.c_str(),
               exit_status);
  std::abort();
}

// A temporary output is hidden and ends in ".tmp"; a converter's outputs end
// in ".DAT" or are named by the run (and may be hidden too: a register ".5").
bool is_temporary(const std::string& name) {
  return name[0] == '.' && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

void require_sound(const std::string& name, int exit_status) {
  std::ifstream in(name, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const nqx::NqxImage image{bytes.data(), static_cast<int32_t>(bytes.size())};
  const nqx::LayoutReport report = nqx::check_layout(image);
  if (!report.sound()) finding(name, "is unsound: " + report.problems().front(), exit_status);
}

}  // namespace

void check_run_results(int exit_status) {
  for (const std::string& name : names_in_working_directory()) {
    if (is_temporary(name)) finding(name, "is a temporary file that stayed behind", exit_status);
    // A failed run keeps the files it completed, and puts a waterfall whose
    // later scan failed back as it was: those must be sound as well.
    require_sound(name, exit_status);
  }
}

}  // namespace fuzz
