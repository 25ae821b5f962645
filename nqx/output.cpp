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

void write_whole_file(const std::filesystem::path& path, std::span<const unsigned char> bytes, bool overwrite) {
  const std::string name = path.string();
  check_file_name(name);
  base::Output file;
  base::FoldersToSync folders;
  if (!file.open(name, overwrite)) fail(file.failure());
  if (!file.write(bytes.data(), bytes.size())) fail(file.failure());
  if (!file.commit(folders)) fail(file.failure());
  base::OutputFailure failure;
  if (!folders.sync(&failure)) fail(failure);
}

}  // namespace nqx
