/*
 * Fills a channel header's window fields, compares fixed-width text fields, and pins window
 * corrections to their exact float bits at compile time.
 */
#include "nqx/converting.h"

#include <bit>
#include <cstring>

namespace nqx {

// The flat-top corrections are not exact decimals: these are their bits.
static_assert(std::bit_cast<uint32_t>(kFlatTopWindow.bandwidth) == 0x40747063);
static_assert(std::bit_cast<uint32_t>(kFlatTopWindow.power_corr) == 0x40197CAF);
static_assert(std::bit_cast<uint32_t>(kFlatTopWindow.amp_corr) == 0x4095FB34);
static_assert(std::bit_cast<uint32_t>(kHanningWindow.power_corr) == 0x3FD105EC);

void set_window(NqxChannelHeader* header, const WindowCorrections& window) {
  header->window_type = window.window_type;
  header->window_bandwidth = window.bandwidth;
  header->window_power_corr = window.power_corr;
  header->window_amp_corr = window.amp_corr;
}

// strnlen stops at the width, so a full field without a NUL is not overrun, and unequal lengths
// are settled before memcmp.
bool text_field_is(const char* field, size_t width, const char* text) {
  const size_t length = strnlen(field, width);
  return length == std::strlen(text) && std::memcmp(field, text, length) == 0;
}

}  // namespace nqx
