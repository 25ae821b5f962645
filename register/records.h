// The three header records of a 4710D register file as they lie in the file:
// packed, no padding, every field at its offset in the file. The file stores
// every multi-byte number little-endian; the records are read in one block and
// their fields are taken through the le_* loads below, never through a typed
// pointer or reference, so that fields at odd offsets stay safe.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "nqx/fields.h"

namespace reg {

// Little-endian loads of a field at any address, independent of the host order.
inline uint16_t le_u16(const void* field) {
  unsigned char b[2];
  std::memcpy(b, field, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline int16_t le_i16(const void* field) { return static_cast<int16_t>(le_u16(field)); }
inline uint32_t le_u32(const void* field) {
  unsigned char b[4];
  std::memcpy(b, field, 4);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline uint64_t le_u64(const void* field) {
  const auto* bytes = static_cast<const unsigned char*>(field);
  return static_cast<uint64_t>(le_u32(bytes)) | (static_cast<uint64_t>(le_u32(bytes + 4)) << 32);
}
inline float le_float(const void* field) { return std::bit_cast<float>(le_u32(field)); }
inline double le_double(const void* field) { return std::bit_cast<double>(le_u64(field)); }

inline constexpr int REGISTER_FILE_HEADER_SIZE = 30;
inline constexpr int REGISTER_GRAPH_HEADER_SIZE = 158;
inline constexpr int REGISTER_STATE_INFORMATION_SIZE = 24;
inline constexpr int REGISTER_GRAPH_BLOCK_SIZE = REGISTER_GRAPH_HEADER_SIZE + REGISTER_STATE_INFORMATION_SIZE;

// Indexes into time_date, in the order the bytes are stored.
enum RegisterTimeDate { TIME_HOUR = 0,
                        TIME_MINUTE,
                        TIME_SECOND,
                        TIME_DAY,
                        TIME_MONTH,
                        TIME_YEAR };

#pragma pack(push, 1)

// The header that starts every entry (30 bytes). Little-endian in the file.
struct RegisterFileHeader {
  char filename[7];     // name part, blank-padded: the register number
  char extension[3];    // blank-padded; "W" and two digits for a scan of a waterfall
  int8_t time_date[6];  // hour, minute, second, day, month, year modulo 100
  int16_t header_size;  // from the entry's start to its graph block
  int16_t data_size;
  uint16_t machine_id;
  char version[6];     // five characters and a NUL
  int16_t graph_size;  // from the graph block to the first data word
};
static_assert(sizeof(RegisterFileHeader) == REGISTER_FILE_HEADER_SIZE);
static_assert(offsetof(RegisterFileHeader, filename) == 0);
static_assert(offsetof(RegisterFileHeader, extension) == 7);
static_assert(offsetof(RegisterFileHeader, time_date) == 10);
static_assert(offsetof(RegisterFileHeader, header_size) == 16);
static_assert(offsetof(RegisterFileHeader, data_size) == 18);
static_assert(offsetof(RegisterFileHeader, machine_id) == 20);
static_assert(offsetof(RegisterFileHeader, version) == 22);
static_assert(offsetof(RegisterFileHeader, graph_size) == 28);

// The analyzer's description of the stored trace (158 bytes). Little-endian in
// the file. The 32-bit opaque fields are never interpreted.
struct RegisterGraphHeader {
  uint16_t x;
  uint16_t y;
  uint16_t xsize;
  uint16_t ysize;
  uint16_t x_read;
  uint16_t y_read;
  int16_t index;
  int16_t total;
  uint16_t viewstart;
  uint16_t viewend;
  uint16_t data_length;  // 16-bit words in each of the two data arrays
  uint16_t cursor_pos;
  int16_t fill;
  uint16_t grid;
  double fundamental;
  double prescale;
  uint16_t pre_sc;
  uint16_t max;
  int16_t min;
  int16_t min_real;
  int16_t max_real;
  int16_t min_imag;
  int16_t max_imag;
  uint32_t round_tab;
  uint32_t boost_tab;
  uint8_t boost_no;
  uint8_t bottom_boost;
  uint32_t real;
  uint32_t imag;
  uint32_t ybuf;
  double xf;  // x increment: point i lies at xo + i * xf
  double xo;
  char xunit[4];
  double yf;  // a data word w stands for w * yf
  double yo;
  char yunit[4];
  uint32_t title;
  uint8_t process;
  uint8_t coordinate;
  uint32_t connect_fn;
  uint32_t yreadfn;
  uint32_t xreadfn;
  uint32_t yscale_fn;
  uint32_t view_fn;
  uint32_t ylabel_fn;
  uint32_t prescale_fn;
  uint32_t reserved;
};
static_assert(sizeof(RegisterGraphHeader) == REGISTER_GRAPH_HEADER_SIZE);
static_assert(offsetof(RegisterGraphHeader, x) == 0);
static_assert(offsetof(RegisterGraphHeader, y) == 2);
static_assert(offsetof(RegisterGraphHeader, xsize) == 4);
static_assert(offsetof(RegisterGraphHeader, ysize) == 6);
static_assert(offsetof(RegisterGraphHeader, x_read) == 8);
static_assert(offsetof(RegisterGraphHeader, y_read) == 10);
static_assert(offsetof(RegisterGraphHeader, index) == 12);
static_assert(offsetof(RegisterGraphHeader, total) == 14);
static_assert(offsetof(RegisterGraphHeader, viewstart) == 16);
static_assert(offsetof(RegisterGraphHeader, viewend) == 18);
static_assert(offsetof(RegisterGraphHeader, data_length) == 20);
static_assert(offsetof(RegisterGraphHeader, cursor_pos) == 22);
static_assert(offsetof(RegisterGraphHeader, fill) == 24);
static_assert(offsetof(RegisterGraphHeader, grid) == 26);
static_assert(offsetof(RegisterGraphHeader, fundamental) == 28);
static_assert(offsetof(RegisterGraphHeader, prescale) == 36);
static_assert(offsetof(RegisterGraphHeader, pre_sc) == 44);
static_assert(offsetof(RegisterGraphHeader, max) == 46);
static_assert(offsetof(RegisterGraphHeader, min) == 48);
static_assert(offsetof(RegisterGraphHeader, min_real) == 50);
static_assert(offsetof(RegisterGraphHeader, max_real) == 52);
static_assert(offsetof(RegisterGraphHeader, min_imag) == 54);
static_assert(offsetof(RegisterGraphHeader, max_imag) == 56);
static_assert(offsetof(RegisterGraphHeader, round_tab) == 58);
static_assert(offsetof(RegisterGraphHeader, boost_tab) == 62);
static_assert(offsetof(RegisterGraphHeader, boost_no) == 66);
static_assert(offsetof(RegisterGraphHeader, bottom_boost) == 67);
static_assert(offsetof(RegisterGraphHeader, real) == 68);
static_assert(offsetof(RegisterGraphHeader, imag) == 72);
static_assert(offsetof(RegisterGraphHeader, ybuf) == 76);
static_assert(offsetof(RegisterGraphHeader, xf) == 80);
static_assert(offsetof(RegisterGraphHeader, xo) == 88);
static_assert(offsetof(RegisterGraphHeader, xunit) == 96);
static_assert(offsetof(RegisterGraphHeader, yf) == 100);
static_assert(offsetof(RegisterGraphHeader, yo) == 108);
static_assert(offsetof(RegisterGraphHeader, yunit) == 116);
static_assert(offsetof(RegisterGraphHeader, title) == 120);
static_assert(offsetof(RegisterGraphHeader, process) == 124);
static_assert(offsetof(RegisterGraphHeader, coordinate) == 125);
static_assert(offsetof(RegisterGraphHeader, connect_fn) == 126);
static_assert(offsetof(RegisterGraphHeader, yreadfn) == 130);
static_assert(offsetof(RegisterGraphHeader, xreadfn) == 134);
static_assert(offsetof(RegisterGraphHeader, yscale_fn) == 138);
static_assert(offsetof(RegisterGraphHeader, view_fn) == 142);
static_assert(offsetof(RegisterGraphHeader, ylabel_fn) == 146);
static_assert(offsetof(RegisterGraphHeader, prescale_fn) == 150);
static_assert(offsetof(RegisterGraphHeader, reserved) == 154);

// The analyzer's measurement settings (24 bytes). Little-endian in the file.
// The three bit-field words are decoded by the state_* functions below.
struct RegisterStateInformation {
  float center_frequency;  // Hz
  float eu_scale_factor_1;
  float eu_scale_factor_2;
  int16_t average_number;
  int16_t delay_1;
  int16_t delay_2;
  uint16_t input_bits;     // span, average type, ranges
  uint16_t window_bits;    // window, couplings, overloads, units, filter, block length
  uint16_t analysis_bits;  // force length, exp factor, weighting, zoom mode
};
static_assert(sizeof(RegisterStateInformation) == REGISTER_STATE_INFORMATION_SIZE);
static_assert(offsetof(RegisterStateInformation, center_frequency) == 0);
static_assert(offsetof(RegisterStateInformation, eu_scale_factor_1) == 4);
static_assert(offsetof(RegisterStateInformation, eu_scale_factor_2) == 8);
static_assert(offsetof(RegisterStateInformation, average_number) == 12);
static_assert(offsetof(RegisterStateInformation, delay_1) == 14);
static_assert(offsetof(RegisterStateInformation, delay_2) == 16);
static_assert(offsetof(RegisterStateInformation, input_bits) == 18);
static_assert(offsetof(RegisterStateInformation, window_bits) == 20);
static_assert(offsetof(RegisterStateInformation, analysis_bits) == 22);

#pragma pack(pop)

static_assert(std::is_trivially_copyable_v<RegisterFileHeader>);
static_assert(std::is_trivially_copyable_v<RegisterGraphHeader>);
static_assert(std::is_trivially_copyable_v<RegisterStateInformation>);

// One bit field of the State Information: its word and its bits.
struct RegisterBitField {
  size_t word_offset;  // 18, 20 or 22
  unsigned shift;
  unsigned width;
};

inline constexpr RegisterBitField STATE_SPAN{18, 0, 5};
inline constexpr RegisterBitField STATE_AVERAGE_TYPE{18, 5, 3};
inline constexpr RegisterBitField STATE_RANGE_1{18, 8, 4};
inline constexpr RegisterBitField STATE_RANGE_2{18, 12, 4};
inline constexpr RegisterBitField STATE_WINDOW_TYPE{20, 0, 2};
inline constexpr RegisterBitField STATE_COUPLING_1{20, 2, 2};
inline constexpr RegisterBitField STATE_COUPLING_2{20, 4, 2};
inline constexpr RegisterBitField STATE_OVERLOAD_1{20, 6, 2};
inline constexpr RegisterBitField STATE_OVERLOAD_2{20, 8, 2};
inline constexpr RegisterBitField STATE_UNIT_1{20, 10, 1};
inline constexpr RegisterBitField STATE_UNIT_2{20, 11, 1};
inline constexpr RegisterBitField STATE_FILTER_ON{20, 12, 1};
inline constexpr RegisterBitField STATE_BLOCK_LENGTH{20, 13, 3};
inline constexpr RegisterBitField STATE_FORCE_LENGTH{22, 0, 7};
inline constexpr RegisterBitField STATE_EXP_FACTOR{22, 7, 4};
inline constexpr RegisterBitField STATE_WEIGHTING{22, 11, 3};
inline constexpr RegisterBitField STATE_ZOOM_MODE{22, 14, 1};

// What the listing prints of each header, in its order: the fields with their
// labels and forms (the field table of nqx/fields.h, over the records as they
// lie in the file, little-endian). The File Header's lines of the entry's
// name and its time and date come before its fields; the State Information
// shows its bit fields one by one.
extern const nqx::RecordFields REGISTER_FILE_HEADER_FIELDS;
extern const nqx::RecordFields REGISTER_GRAPH_HEADER_FIELDS;
extern const nqx::RecordFields REGISTER_STATE_FIELDS;

// The value of a bit field, shifted down to bit 0.
inline unsigned state_field(const RegisterStateInformation& state, RegisterBitField field) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&state);
  const unsigned word = le_u16(bytes + field.word_offset);
  return (word >> field.shift) & ((1u << field.width) - 1u);
}

}  // namespace reg
