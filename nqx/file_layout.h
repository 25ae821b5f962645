// The whole NQX file as the converters write it, front to back. Every offset
// follows from the record sizes of records.h; the list offsets are those of a
// file with one data header and one vector header, which both converters write.
//
//   OFFSET          SIZE               DESCRIPTION
//   0               2                  format tag, 42 00
//   2               64                 file header (type 10): counts and offsets of the lists
//   66              140                measurement header (type 11)
//   206             134                data header (type 12), one
//   340             18                 vector header (type 13), one
//   358             192 x n            channel headers (type 14), one per channel
//   270TONQX, n = 0 to 2:
//   358 + 192 n     6 + 4 x values     y data (type 17): the prefix, then the values
//   10TONQX, n = 2:
//   742             16                 extra record (type 1012), attached to the data header
//   758             36 + 4 x 99        scan header (type 15) and its 99 scan values,
//                                      announced from the second scan on
//   1190            6 + 4 x values     y data (type 17); its values start at 1196
//
// Every number is big-endian; a list that is absent has count 0 and offset -1.
#pragma once

#include <cstdint>

#include "nqx/records.h"

namespace nqx {

inline constexpr int32_t NQX_MEAS_HEADER_AT = NQX_FILE_HEADER_AT + NQX_FILE_HEADER_SIZE;
inline constexpr int32_t NQX_DATA_HEADER_AT = NQX_MEAS_HEADER_AT + NQX_MEAS_HEADER_SIZE;
inline constexpr int32_t NQX_VECTOR_HEADER_AT = NQX_DATA_HEADER_AT + NQX_DATA_HEADER_SIZE;
inline constexpr int32_t NQX_CHANNEL_HEADER_AT = NQX_VECTOR_HEADER_AT + NQX_VECTOR_HEADER_SIZE;

// Where the list after `channels` channel headers starts.
constexpr int32_t channel_headers_end(int32_t channels) {
  return NQX_CHANNEL_HEADER_AT + NQX_CHANNEL_HEADER_SIZE * channels;
}

static_assert(NQX_MEAS_HEADER_AT == 66);
static_assert(NQX_DATA_HEADER_AT == 206);
static_assert(NQX_VECTOR_HEADER_AT == 340);
static_assert(NQX_CHANNEL_HEADER_AT == 358);
static_assert(channel_headers_end(2) == 742);

}  // namespace nqx
