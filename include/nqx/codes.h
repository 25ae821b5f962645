// The codes of the NQX format, each named once, and one name table per code
// family for printing a code by name ("x_domain: 6 (octave bands)").
#pragma once

#include "nqx/export.h"  // first: it says that nqx needs C++20

#include <cstdint>
#include <span>

namespace nqx {

// Record type numbers. Any other number marks an extra (producer-defined) record.
enum NqxRecordType : int16_t {
  NQX_FILE_HEADER = 10,
  NQX_MEAS_HEADER = 11,
  NQX_DATA_HEADER = 12,
  NQX_VECTOR_HEADER = 13,
  NQX_CHANNEL_HEADER = 14,
  NQX_SCAN_HEADER = 15,
  NQX_X_DATA = 16,
  NQX_Y_DATA = 17,
};

// True for the type numbers of the format's own records (10 to 17).
constexpr bool is_format_record_type(int32_t type) { return type >= NQX_FILE_HEADER && type <= NQX_Y_DATA; }

// The extra record 10TONQX attaches to its data header (16 bytes: the
// prefix and five 16-bit values), the one producer-defined record this
// system writes.
inline constexpr int16_t NQX_REGISTER_ATTACHED_RECORD = 1012;

// Element format codes (x_data_format, y_data_format, scan_var_format).
enum NqxDataFormat : int16_t {
  NQX_FORMAT_INT16 = 1,
  NQX_FORMAT_INT32 = 2,
  NQX_FORMAT_FLOAT32 = 3,  // the only code the converters write
  NQX_FORMAT_FLOAT64 = 4,
};

// -99 marks an unspecified code in every code field.
inline constexpr int16_t NQX_UNSPECIFIED = -99;

// Which program wrote the file (producer_code).
enum NqxProducer : int16_t {
  NQX_PRODUCER_TRACE = -3,    // 270TONQX
  NQX_PRODUCER_REGISTER = 3,  // 10TONQX
};

// What the x axis of a result is (x_domain).
enum NqxXDomain : int16_t {
  NQX_DOMAIN_FREQUENCY = 0,
  NQX_DOMAIN_TIME = 1,
  NQX_DOMAIN_OCTAVE = 6,  // octave bands
};

// The kind of a result (data_type).
enum NqxDataType : int16_t {
  NQX_TYPE_TIME_RECORD = 0,
  NQX_TYPE_LINEAR_SPECTRUM = 1,
  NQX_TYPE_AUTO_POWER = 2,
  NQX_TYPE_CROSS_SPECTRUM = 3,
  NQX_TYPE_FREQUENCY_RESPONSE = 4,
  NQX_TYPE_CROSS_CORRELATION = 6,
  NQX_TYPE_COHERENCE = 8,
  NQX_TYPE_FULL_OCTAVE = 11,
  NQX_TYPE_THIRD_OCTAVE = 12,
};

// How the x values of a result are given (x_spacing).
enum NqxXSpacing : int16_t {
  NQX_X_LINEAR = 0,         // x(i) = x_start + i * x_increment
  NQX_X_LOGARITHMIC = 1,    // x(i) = x_start * x_increment^i
  NQX_X_FILE_TABLE = 2,     // one stored table for the whole file
  NQX_X_HEADER_TABLE = 3,   // one stored table for the data header
  NQX_X_VECTOR_TABLES = 4,  // one stored table per vector
};

// A vector header's power of a channel (row_power, column_power) is the
// exponent of the channel's quantity in the result times this scale: 48 the
// quantity itself, -48 one over it, 0 not part of the result.
inline constexpr int16_t NQX_POWER_SCALE = 48;

// The direction of a channel's measurement point (direction).
enum NqxDirection : int16_t {
  NQX_DIRECTION_NONE = 0,
  NQX_DIRECTION_X = 1,
  NQX_DIRECTION_Y = 2,
  NQX_DIRECTION_Z = 3,
  NQX_DIRECTION_RADIAL = 4,
  NQX_DIRECTION_THETA = 5,
  NQX_DIRECTION_PHI = 6,
  NQX_DIRECTION_TX = 7,
  NQX_DIRECTION_TY = 8,
  NQX_DIRECTION_TZ = 9,
};

// True for the direction codes 0 to 9.
constexpr bool is_direction(int32_t code) { return code >= NQX_DIRECTION_NONE && code <= NQX_DIRECTION_TZ; }

// The measurement point that the converters give channel `channel` (from 0)
// unless told otherwise: point channel + 1, direction NONE.
constexpr int16_t default_point_number(int channel) { return static_cast<int16_t>(channel + 1); }

// The time window of a channel (window_type).
enum NqxWindowType : int16_t {
  NQX_WINDOW_HANNING = 1,
  NQX_WINDOW_FLAT_TOP = 2,
  NQX_WINDOW_UNIFORM = 3,
  NQX_WINDOW_FORCE = 4,
  NQX_WINDOW_EXPONENTIAL = 5,
};

// One code and its name.
struct CodeName {
  int16_t code;
  const char* name;
};
using CodeNames = std::span<const CodeName>;

inline constexpr CodeName kRecordTypeNames[] = {
    {NQX_FILE_HEADER, "file header"},
    {NQX_MEAS_HEADER, "measurement header"},
    {NQX_DATA_HEADER, "data header"},
    {NQX_VECTOR_HEADER, "vector header"},
    {NQX_CHANNEL_HEADER, "channel header"},
    {NQX_SCAN_HEADER, "scan header"},
    {NQX_X_DATA, "x data"},
    {NQX_Y_DATA, "y data"},
};

inline constexpr CodeName kDataFormatNames[] = {
    {NQX_FORMAT_INT16, "int16"},
    {NQX_FORMAT_INT32, "int32"},
    {NQX_FORMAT_FLOAT32, "float32"},
    {NQX_FORMAT_FLOAT64, "float64"},
};

inline constexpr CodeName kProducerNames[] = {
    {NQX_PRODUCER_TRACE, "270TONQX"},
    {NQX_PRODUCER_REGISTER, "10TONQX"},
    {NQX_UNSPECIFIED, "unspecified"},
};

inline constexpr CodeName kXDomainNames[] = {
    {NQX_DOMAIN_FREQUENCY, "frequency"},
    {NQX_DOMAIN_TIME, "time"},
    {NQX_DOMAIN_OCTAVE, "octave bands"},
    {NQX_UNSPECIFIED, "unspecified"},
};

inline constexpr CodeName kDataTypeNames[] = {
    {NQX_TYPE_TIME_RECORD, "time record"},
    {NQX_TYPE_LINEAR_SPECTRUM, "linear spectrum"},
    {NQX_TYPE_AUTO_POWER, "auto power spectrum"},
    {NQX_TYPE_CROSS_SPECTRUM, "cross spectrum"},
    {NQX_TYPE_FREQUENCY_RESPONSE, "frequency response"},
    {NQX_TYPE_CROSS_CORRELATION, "cross correlation"},
    {NQX_TYPE_COHERENCE, "coherence"},
    {NQX_TYPE_FULL_OCTAVE, "full-octave spectrum"},
    {NQX_TYPE_THIRD_OCTAVE, "third-octave spectrum"},
    {NQX_UNSPECIFIED, "unspecified"},
};

inline constexpr CodeName kXSpacingNames[] = {
    {NQX_X_LINEAR, "linear"},
    {NQX_X_LOGARITHMIC, "logarithmic"},
    {NQX_X_FILE_TABLE, "stored, one table for the file"},
    {NQX_X_HEADER_TABLE, "stored, one table for the data header"},
    {NQX_X_VECTOR_TABLES, "stored, one table per vector"},
};

inline constexpr CodeName kWindowTypeNames[] = {
    {NQX_WINDOW_HANNING, "Hanning"},
    {NQX_WINDOW_FLAT_TOP, "flat top"},
    {NQX_WINDOW_UNIFORM, "uniform"},
    {NQX_WINDOW_FORCE, "force"},
    {NQX_WINDOW_EXPONENTIAL, "exponential"},
    {NQX_UNSPECIFIED, "unspecified"},
};

inline constexpr CodeName kDirectionNames[] = {
    {NQX_DIRECTION_NONE, "NONE"}, {NQX_DIRECTION_X, "X"},         {NQX_DIRECTION_Y, "Y"},
    {NQX_DIRECTION_Z, "Z"},       {NQX_DIRECTION_RADIAL, "Radial"}, {NQX_DIRECTION_THETA, "Theta"},
    {NQX_DIRECTION_PHI, "Phi"},   {NQX_DIRECTION_TX, "TX"},       {NQX_DIRECTION_TY, "TY"},
    {NQX_DIRECTION_TZ, "TZ"},
};

// The name of `code` in `names`, or null when the table does not name it.
constexpr const char* code_name(CodeNames names, int32_t code) {
  for (const CodeName& entry : names) {
    if (entry.code == code) return entry.name;
  }
  return nullptr;
}

}  // namespace nqx
