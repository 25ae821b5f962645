/*
 * Puts a byte span at a path in four steps: open, write, commit, then sync of the folder. A step
 * that fails throws Error, and the Discard guard cleans up on the way out. EEXIST from open or
 * from commit gives the same message, since the name can be taken at either point.
 */
#include "nqx/output.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/messages.h"
#include "base/output_file.h"
#include "nqx/nqx.h"
#include "nqx/source.h"

namespace nqx {

namespace {

// `error_number` is taken by value, so the calls made here cannot change the errno being reported.
[[noreturn]] void fail(int16_t code, const std::string& name, int error_number) {
  throw Error(base::error_message(code, shown_name(name).c_str(), error_number));
}

// Discards the file on every way out that did not put it in place.
struct Discard {
  base::OutputFile* file;
  ~Discard() { base::output_discard(file); }
};

}  // namespace

void write_whole_file(const std::filesystem::path& path, std::span<const unsigned char> bytes, bool overwrite) {
  const std::string name = path.string();
  check_file_name(name);
  base::OutputFile file;
  file.may_replace = overwrite;
  const Discard discard{&file};
  if (!base::output_open(&file, name.c_str())) {
    if (errno == EEXIST) throw Error(base::error_message(base::ERR_EXISTS, shown_name(name).c_str(), nullptr));
    if (file.refusal != nullptr) {
      throw Error(base::error_message(base::ERR_OPEN, shown_name(name).c_str(), file.refusal));
    }
    fail(base::ERR_OPEN, name, errno);
  }
  // fwrite returns 0 for a size of 0, so an empty span must skip it.
  if (!bytes.empty() && std::fwrite(bytes.data(), bytes.size(), 1, file.stream) != 1) {
    fail(base::ERR_WRITE, name, errno);
  }
  if (!base::output_commit(&file)) {
    if (errno == EEXIST) throw Error(base::error_message(base::ERR_EXISTS, shown_name(name).c_str(), nullptr));
    fail(base::ERR_WRITE, name, errno);
  }
  base::FoldersToSync folders;
  folders.add(file);
  std::string folder;
  if (!folders.sync(&folder)) fail(base::ERR_FILE, folder, errno);
}

}  // namespace nqx
