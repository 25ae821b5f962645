#include "nqx/output.h"

#include <string>

#include "base/output_file.h"
#include "nqx/nqx.h"
#include "nqx/source.h"

namespace nqx {

namespace {

[[noreturn]] void fail(const base::OutputFailure& failure) {
  const int error_number = failure.reason == nullptr ? failure.error_number : 0;
  throw Error(base::output_failure_message(failure, shown_name(failure.path)), failure.code, failure.path,
              error_number, error_kind(failure.code, error_number));
}

}  // namespace

FileInPieces::FileInPieces(const std::filesystem::path& path, bool overwrite) {
  const std::string name = path.string();
  check_file_name(name);
  if (!file_.open(name, overwrite)) fail(file_.failure());
}

void FileInPieces::write(std::span<const unsigned char> bytes) {
  if (!file_.write(bytes.data(), bytes.size())) fail(file_.failure());
}

void FileInPieces::finish() {
  base::FoldersToSync folders;
  if (!file_.commit(folders)) fail(file_.failure());
  base::OutputFailure failure;
  if (!folders.sync(&failure)) fail(failure);
}

void write_whole_file(const std::filesystem::path& path, std::span<const unsigned char> bytes, bool overwrite) {
  FileInPieces file(path, overwrite);
  file.write(bytes);
  file.finish();
}

}  // namespace nqx
