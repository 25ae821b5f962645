// The converters as library functions, over the programs' run functions.
#include <string>
#include <utility>

#include "frame/converter_options.h"
#include "frame/errors.h"
#include "frame/listing.h"
#include "frame/program.h"
#include "nqx/convert.h"
#include "nqx/source.h"
#include "register/converter.h"
#include "trace/converter.h"

namespace nqx {
namespace {

// Runs one conversion with its messages caught and its listing sent where the
// options say; throws Error with the message of a failed run. Every run has
// state of its own, and the scopes are the calling thread's: calls on several
// threads run at the same time.
template <typename Run>
void run_conversion(const ConvertOptions& options, Run run) {
  const frame::ErrorCapture errors;
  const frame::ListingTo listing(options.listing);
  if (run() == frame::EXIT_FINISHED) return;
  if (errors.message().empty()) throw Error("conversion failed");
  // The message names a file where its code takes one (every code but a text
  // of its own, the same-name refusal and the memory and option errors).
  const int16_t code = errors.code();
  const bool names_file = code != base::ERR_TEXT && code != base::ERR_SAME_NAME && code != base::ERR_MEMORY &&
                          code != base::ERR_OPTION;
  throw Error(errors.message(), code, names_file ? errors.subject() : "", errors.error_number(),
              error_kind(code, errors.error_number()));
}

void check_direction(int channel, int16_t direction) {
  if (!is_direction(direction)) {
    throw Error("Direction " + std::to_string(direction) + " of channel " + std::to_string(channel) +
                " is not one of " + std::to_string(NQX_DIRECTION_NONE) + " to " + std::to_string(NQX_DIRECTION_TZ));
  }
}

// /O, /H and /A of a run, as the caller's options ask for them.
void set_switches(frame::ConverterSwitches* switches, const ConvertOptions& options) {
  switches->overwrite = options.overwrite;
  switches->show_headers = options.listing != nullptr;
  switches->show_data = options.listing != nullptr && options.list_values;
}

}  // namespace

std::filesystem::path convert_trace(const std::filesystem::path& source,
                                    const std::filesystem::path& destination,
                                    const ConvertOptions& options) {
  trace::Options run_options;
  run_options.source = source.string();
  run_options.destination = destination.string();
  set_switches(&run_options, options);
  run_options.sync_folder = options.sync_folder;
  run_conversion(options, [&] { return trace::run(std::move(run_options)); });
  return destination;
}

std::vector<std::filesystem::path> convert_registers(const std::filesystem::path& source,
                                                     const std::filesystem::path& directory,
                                                     const RegisterOptions& options) {
  reg::Options run_options;
  run_options.source = source.string();
  // The current directory is named as the program names it: not at all.
  run_options.directory = directory == "." ? "" : directory.string();
  set_switches(&run_options, options);
  run_options.sync_folder = options.sync_folder;
  for (int k = 0; k < 2; ++k) {
    check_direction(k, options.channels[k].direction);
    run_options.channels.point_number[k] = options.channels[k].point_number;
    run_options.channels.direction[k] = options.channels[k].direction;
  }
  std::vector<std::string> names;
  run_conversion(options, [&] { return reg::run(std::move(run_options), &names); });
  return std::vector<std::filesystem::path>(names.begin(), names.end());
}

}  // namespace nqx
