#include "nqxdump/dump.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <utility>

#include "base/message_text.h"
#include "base/messages.h"
#include "frame/errors.h"
#include "frame/program.h"
#include "frame/standard_streams.h"
#include "nqx/accessors.h"
#include "nqx/held_image.h"
#include "nqx/layout.h"
#include "nqx/nqx.h"
#include "nqx/source.h"
#include "nqxdump/csv.h"
#include "nqxdump/html.h"
#include "nqxdump/listing.h"
#include "nqxdump/output.h"
#include "nqxdump/records_json.h"
#include "nqxdump/summary.h"
#include "nqxdump/svg.h"

namespace nqxdump {

using namespace base;
using namespace frame;
using namespace nqx;

DumpRun::DumpRun(DumpOptions given) : options(std::move(given)), names(output_names(options)) {}

namespace {

// Ends the handling of one FILE once its error lines are out; the run goes on
// with the next FILE and ends with status 1.
struct FileEnded {};

[[noreturn]] void end_file() { throw FileEnded{}; }

void report(const std::string& file, const std::string& text) {
  report_error(ERR_TEXT, (file + ": " + text).c_str());
}

[[noreturn]] void file_error(const std::string& file, const std::string& text) {
  report(file, text);
  end_file();
}

// Why a file cannot be read; the JSON document, if any, holds the message
// too, under the file's name.
[[noreturn]] void unreadable(DumpRun& run, const std::string& file, const std::string& message) {
  report_error(ERR_TEXT, message.c_str());
  if (run.options.writes_json_document()) write_file_error_json(run.document, file, message);
  end_file();
}

// The file, or standard input ("-", read whole), held by the format
// library's reader from its head as far as its layout needs. Records of the
// older revision are widened and the layout is checked.
// Throws Error when it cannot be read.
HeldImage held_source(const std::string& file) {
  if (file != "-") return hold_file(file);
  // /dev/null stands in for a closed standard input, which would read as an empty file.
  if (const char* closed = closed_standard_stream(0)) throw Error(error_message(ERR_OPEN, "-", closed));
  return hold_bytes(read_source(0, "-"));
}

HeldImage hold(DumpRun& run, const std::string& file) {
  try {
    return held_source(file);
  } catch (const Error& error) {
    unreadable(run, file, error.what());
  }
}

// One error line for a file whose layout has problems.
[[noreturn]] void problems_error(const std::string& file, const std::vector<std::string>& problems) {
  std::string text = problems.front();
  if (problems.size() > 1) {
    text += " (and " + std::to_string(problems.size() - 1) + " more; see --check)";
  }
  file_error(file, text);
}

// What --check prints: one line per finding, or that the file is sound. A
// name with a line feed or an escape byte can neither split a line nor reach
// the terminal as a control sequence.
void print_findings(const std::string& file, const LayoutReport& layout) {
  const std::string shown = base::printable_text(file.c_str());
  for (const LayoutFinding& finding : layout.findings) {
    std::printf("%s: %s\n", shown.c_str(), finding_line(finding).c_str());
  }
  if (layout.sound()) std::printf("%s: sound\n", shown.c_str());
}

// Writes one output of a file; under -o DIR its folders are made on the way.
bool write_output(DumpRun& run, const std::string& path, const std::function<bool(FILE*)>& write) {
  if (!run.options.output_dir.empty())
    return write_output_in_dir(run.options.output_dir, path, run.options.force, run.folders, write);
  return write_output_file(path, run.options.force, run.folders, write);
}

// Runs a writer that reads values from the file as it goes: a file that
// cannot be read on (cut since it was opened) is reported, and the output
// is not taken.
bool reading_values(const std::function<bool()>& write) {
  try {
    return write();
  } catch (const Error& error) {
    report_error(ERR_TEXT, error.what());
    return false;
  }
}

// An output that a writer refuses for the number of its vectors.
std::function<bool(FILE*)> vectors_checked(const std::string& file, const char* what,
                                           std::function<bool(FILE*)> write) {
  return [=](FILE* out) {
    return reading_values([&] {
      if (write(out)) return true;
      report(file, std::string("too many vectors to ") + what);
      return false;
    });
  };
}

bool write_json(JsonWriter& json, const DumpOptions& options, const std::string& file, const HeldImage& held,
                const LayoutReport& layout) {
  if (!options.show.empty()) {
    write_selected_json(json, held.view(), file, options.show);
    return true;
  }
  return reading_values([&] {
    if (write_file_json(json, held, file, layout, options.values, options.slice)) return true;
    report(file, "too many vectors to export");
    return false;
  });
}

// The CSV and the JSON of one file, each into its own file in -o DIR.
bool write_exports(DumpRun& run, const OutputNames& names, const std::string& file, const HeldImage& image,
                   const LayoutReport& layout) {
  const DumpOptions& options = run.options;
  bool done = true;
  if (options.json) {
    done = write_output(run, names.json, [&](FILE* out) {
      JsonWriter json(out);
      write_document_head(json);
      const bool written = write_json(json, options, file, image, layout);
      write_document_end(json);
      return written;
    });
  }
  if (options.csv && layout.sound()) {
    done = write_output(run, names.csv, vectors_checked(file, "export", [&](FILE* out) {
             return write_csv(out, image, options.table);
           })) && done;
  }
  return done;
}

// The layout check alone, of as much of the file as its layout needs
// (standard input is read whole), as lines or into the JSON document.
void check_file(DumpRun& run, const std::string& file) {
  const HeldImage held = hold(run, file);
  const LayoutReport layout = held.report_as_read();
  if (run.options.writes_json_document()) {
    write_file_check_json(run.document, held.view(), file, layout);
  } else {
    print_findings(file, layout);
  }
  if (!layout.sound()) end_file();
}

// Output that goes nowhere.
ssize_t discard(void*, const char*, size_t size) { return static_cast<ssize_t>(size); }

// True when the listing, the JSON, --show or --summary of a file held in
// part read more of it than its check did: only a damaged file, such as one
// with an extra record among its values, whose shown contents would then be
// cut.
bool records_reach_further(const HeldImage& held, const DumpOptions& options) {
  if (held.source == nullptr) return false;
  bool needed = false;
  NqxImage image = held.view(), stored = held.stored_view();
  image.needed_more = &needed;
  stored.needed_more = &needed;
  FILE* sink = fopencookie(nullptr, "w", {nullptr, discard, nullptr, nullptr});
  if (sink == nullptr) return true;
  if (options.summary) {
    print_summary_line(sink, image, "");
  } else {
    print_records(sink, stored, "");
    JsonWriter json(sink);
    write_records_json(json, image);
  }
  if (!options.show.empty()) {
    std::string unmatched;
    options.show.print(sink, image, "", false, &unmatched);
  }
  std::fclose(sink);
  return needed;
}

// The file held from its head, its values left in the file until an output
// reads them, so that a file of any size takes the memory of its head; held
// whole when its records reach further. Throws Error when it cannot be read.
HeldImage held_for_outputs(const std::string& file, const DumpOptions& options) {
  HeldImage held = held_source(file);
  if (!records_reach_further(held, options)) return held;
  return hold_bytes(held.source->read_all());
}

HeldImage hold_for_outputs(DumpRun& run, const std::string& file) {
  try {
    return held_for_outputs(file, run.options);
  } catch (const Error& error) {
    unreadable(run, file, error.what());
  }
}

// --summary: one line, or one object of the JSON document, per file, from
// its records. A file that cannot be read, or is not an NQX file, has a
// line that says so and why; a damaged one a line that says so, with its
// first problem, and what its records say as far as they can be read. Each
// such file also has its error line, and the run ends with status 1.
void summarize_file(DumpRun& run, const std::string& file) {
  const std::string shown = base::printable_text(file.c_str());
  const bool json = run.options.writes_json_document();
  const auto unreadable_file = [&](const std::string& message) {
    if (!json) print_unreadable_line(stdout, shown, message);
    unreadable(run, file, message);
  };
  HeldImage held;
  try {
    held = held_for_outputs(file, run.options);
  } catch (const Error& error) {
    unreadable_file(error.what());
  }
  const NqxImage image = held.view();
  if (!has_format_tag(image)) unreadable_file(error_message(ERR_NOT_NQX, shown.c_str(), nullptr));
  const std::vector<std::string> problems = held.report_as_read().problems();
  std::string damage;
  if (!problems.empty()) {
    damage = problems.front();
    if (problems.size() > 1) damage += ", and " + std::to_string(problems.size() - 1) + " more (see --check)";
  }
  if (json) {
    write_summary_json(run.document, image, file, problems.empty() ? "" : shown + ": " + problems.front());
  } else {
    print_summary_line(stdout, image, shown, damage);
  }
  if (!problems.empty()) problems_error(file, problems);
}

// Handles one FILE (the `index`th); listings after the first are set apart by
// an empty line.
void dump_file(DumpRun& run, size_t index) {
  const DumpOptions& options = run.options;
  const std::string& file = options.files[index];
  const OutputNames& names = run.names[index];
  if (options.check) return check_file(run, file);
  if (options.summary) return summarize_file(run, file);
  const HeldImage held = hold_for_outputs(run, file);
  // Records of the older revision are checked, and their values read, in the
  // current layout, as the reader sees them; the listing shows them as stored.
  const NqxImage image = held.view();
  const LayoutReport layout = held.report_as_read();
  JsonWriter* document = options.writes_json_document() ? &run.document : nullptr;

  // A name with a line feed or an escape byte must neither split a line of
  // the listing nor reach the terminal as a control sequence.
  const std::string shown = base::printable_text(file.c_str());
  if (!has_format_tag(image)) unreadable(run, file, error_message(ERR_NOT_NQX, shown.c_str(), nullptr));
  if (options.lists_records()) {
    if (index > 0) std::printf("\n");
    print_records(stdout, held.stored_view(), shown.c_str());
    if (options.values && !reading_values([&] {
          print_values(stdout, held, options.all_points, options.slice);
          return true;
        })) {
      end_file();
    }
  }
  bool shown_all = true;
  if (!options.show.empty() && !options.json) {
    // With many files each line says whose it is.
    std::string unmatched;
    shown_all = options.show.print(stdout, image, options.files.size() > 1 ? shown + ": " : "", options.plain,
                                   &unmatched);
    if (!shown_all) report(file, "--show '" + unmatched + "': no such field in this file");
  }
  // The JSON describes a damaged file too, as far as it can be read.
  bool exported = true;
  if (document != nullptr) exported = write_json(*document, options, file, held, layout);
  if (!options.output_dir.empty()) exported = write_exports(run, names, file, held, layout) && exported;
  // Values are exported only from a sound file; the listing shows what it can.
  const std::vector<std::string> problems = layout.problems();
  if (!problems.empty()) problems_error(file, problems);
  if (!exported || !shown_all) end_file();
  const int only = options.chart.data_header;
  if (only >= 0 && data_header_at(image, static_cast<int16_t>(only)) == nullptr) {
    file_error(file, "no data header " + std::to_string(only) + " (--data counts from 0)");
  }
  if (options.csv && options.output_dir.empty() &&
      !vectors_checked(file, "export", [&](FILE* out) { return write_csv(out, held, options.table); })(stdout)) {
    end_file();
  }
  if (options.svg && !write_output(run, names.svg, vectors_checked(file, "draw", [&](FILE* out) {
                                     return write_svg(out, held, options.chart);
                                   }))) {
    end_file();
  }
  if (options.html && !write_output(run, names.html, vectors_checked(file, "draw", [&](FILE* out) {
                                      return write_html(out, held, file, layout, options.chart);
                                    }))) {
    end_file();
  }
}

// Handles every FILE, each to its end; a refused output ends the run before any.
void dump_files(DumpRun& run) {
  check_outputs(run.options, files_to_write(run.options, run.names));
  if (!run.options.output_dir.empty()) make_output_dir(run.options.output_dir);
  if (run.options.writes_json_document()) write_document_head(run.document);
  for (size_t i = 0; i < run.options.files.size(); ++i) {
    try {
      dump_file(run, i);
    } catch (const FileEnded&) {
      run.status = EXIT_ERROR;
    }
  }
  if (run.options.writes_json_document()) write_document_end(run.document);
}

void print_usage_text() {
  for (const std::string& line : dump_help_lines()) std::printf("%s\n", line.c_str());
}

}  // namespace

int run_dump(int argc, const char* const argv[]) {
  const ProgramScope scope(program);
  DumpOptions options;
  std::string error;
  if (!parse_dump_options(argc, argv, &options, &error)) {
    report_error(ERR_TEXT, (error + " (try 'nqxdump --help')").c_str());
    return EXIT_USAGE;
  }
  DumpRun run(std::move(options));
  try {
    if (run.options.help) {
      print_usage_text();
    } else if (run.options.version) {
      std::printf("%s\n", version_line().c_str());
    } else {
      dump_files(run);
    }
  } catch (const ProgramExit& exit) {
    run.status = exit.status;
  }
  OutputFailure failure;
  if (!run.folders.sync(&failure)) {
    report_output_failure(failure);
    run.status = EXIT_ERROR;
  }
  if (!standard_output_written()) {
    // A reader that went ("| head") is no error to tell: nqxdump only prints.
    if (errno != EPIPE) report_error(ERR_WRITE, "standard output");
    return EXIT_ERROR;
  }
  return run.status;
}

}  // namespace nqxdump
