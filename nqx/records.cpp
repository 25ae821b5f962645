/*
 * Maps a format code to its element width, so 100 NQX_FORMAT_INT16 values take 200 bytes.
 */
#include "nqx/records.h"

namespace nqx {

int32_t element_size(int16_t format) {
  switch (format) {
    case NQX_FORMAT_INT16: return 2;
    case NQX_FORMAT_INT32: return 4;
    case NQX_FORMAT_FLOAT32: return 4;
    case NQX_FORMAT_FLOAT64: return 8;
    default: return 4;
  }
}

}  // namespace nqx
