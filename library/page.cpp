#include "library/page.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/messages.h"
#include "nqx/accessors.h"
#include "nqx/held_image.h"
#include "nqx/layout.h"
#include "nqx/nqx.h"
#include "nqxdump/html.h"
#include "nqxdump/page/assets.h"

namespace nqx {

namespace {

// A memory stream that the page is written into, freed with its text.
class TextStream {
 public:
  TextStream() : stream_(open_memstream(&text_, &size_)) {
    if (stream_ == nullptr) throw Error(base::error_message(base::ERR_MEMORY, "", nullptr));
  }
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  ~TextStream() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(text_);
  }
  FILE* stream() { return stream_; }
  std::string written() {
    std::fclose(stream_);
    stream_ = nullptr;
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  size_t size_ = 0;
  FILE* stream_;
};

}  // namespace

std::string html_page(const std::filesystem::path& path, const std::string& name) {
  // The values are read from the file as the page is written. Records of
  // the older revision are drawn in the current layout, as nqxdump draws
  // them, and the check says so.
  const HeldImage held = hold_file(path);
  const LayoutReport report = held.report_as_read();
  for (const LayoutFinding& finding : report.findings) {
    if (finding.is_problem) throw Error(name + ": " + finding.text);
  }
  TextStream page;
  if (!nqxdump::write_html(page.stream(), held, name, report)) throw Error(name + ": too many vectors to draw");
  return page.written();
}

std::string_view page_script_text() { return nqxdump::page_script; }
std::string_view page_style_text() { return nqxdump::page_style; }

}  // namespace nqx
