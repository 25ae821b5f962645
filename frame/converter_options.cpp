#include "frame/converter_options.h"

#include "frame/program.h"

namespace frame {

void take_converter_option(const OptionScan& scan, int16_t c, ConverterSwitches* switches) {
  switch (c) {
    case 'U':
    case '?': show_usage(EXIT_FINISHED);
    case 'O': switches->overwrite = !switches->overwrite; break;
    case 'H': switches->show_headers = !switches->show_headers; break;
    case 'A': switches->show_data = !switches->show_data; break;
    default: unknown_option(scan, c);
  }
}

}  // namespace frame
