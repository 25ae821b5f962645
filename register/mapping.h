// From a register entry to the NQX records of its file: the kind table, the
// records of a first scan, and the fields that a later scan changes.
#pragma once

#include <cstdint>

#include "nqx/file_layout.h"
#include "nqx/records.h"
#include "register/entry.h"
#include "register/options.h"

namespace reg {

// How the EU factors of an entry scale its values.
enum RegisterEuScale {
  EU_SCALE_ONE,
  EU_SCALE_FACTOR_1,
  EU_SCALE_FACTOR_2,
  EU_SCALE_FACTOR_1_SQUARED,
  EU_SCALE_FACTOR_2_SQUARED,
  EU_SCALE_QUOTIENT,  // factor 1 / factor 2
  EU_SCALE_PRODUCT,   // factor 1 * factor 2
};

// What is appended to the channel unit label.
enum RegisterUnitSuffix { SUFFIX_NONE,
                          SUFFIX_WEIGHTING,
                          SUFFIX_DERIVATIVE };

// One row of the kind table, chosen by the entry's process code.
struct RegisterKind {
  const char* data_label;
  int16_t x_domain;
  int16_t data_type;
  int16_t y_is_normalized;
  int16_t y_is_power;
  int16_t row_channel;
  int16_t column_channel;
  int16_t row_power;
  int16_t column_power;
  RegisterEuScale eu_scale;
  RegisterUnitSuffix unit_suffix;
};

// The row for `process`, or the "Unknown Data" row.
const RegisterKind& find_register_kind(uint8_t process);

#pragma pack(push, 1)

// The producer's attached record (type 1012, 16 bytes). Big-endian in the file.
struct RegisterAttachedRecord {
  int16_t record_type;
  int32_t record_size;
  int16_t values[5];
};
static_assert(sizeof(RegisterAttachedRecord) == 16);
static_assert(offsetof(RegisterAttachedRecord, record_type) == 0);
static_assert(offsetof(RegisterAttachedRecord, record_size) == 2);
static_assert(offsetof(RegisterAttachedRecord, values) == 6);

#pragma pack(pop)

static_assert(std::is_trivially_copyable_v<RegisterAttachedRecord>);

// The 99 scan slots of the scan header, holding 1 to 99.
inline constexpr int NQX_SCAN_VALUE_COUNT = 99;

// File positions of the fixed layout this program writes (nqx/file_layout.h
// draws the whole file): two channel headers, the extra record, the scan
// header with its slots, the y data.
inline constexpr long NQX_EXTRA_RECORD_AT = nqx::channel_headers_end(2);
inline constexpr long NQX_SCAN_HEADER_AT = NQX_EXTRA_RECORD_AT + sizeof(RegisterAttachedRecord);
inline constexpr long NQX_Y_DATA_AT = NQX_SCAN_HEADER_AT + nqx::NQX_SCAN_HEADER_SIZE + 4 * NQX_SCAN_VALUE_COUNT;
inline constexpr long NQX_Y_VALUES_AT = NQX_Y_DATA_AT + nqx::NQX_RECORD_HEADER_SIZE;
static_assert(NQX_EXTRA_RECORD_AT == 742 && NQX_SCAN_HEADER_AT == 758);
static_assert(NQX_Y_DATA_AT == 1190 && NQX_Y_VALUES_AT == 1196);

// The records of the current NQX file, in host order for the whole run.
struct RegisterNqxRecords {
  nqx::NqxFileHeader file_header;
  nqx::NqxMeasHeader meas_header;
  nqx::NqxDataHeader data_header;
  nqx::NqxVectorHeader vector_header;
  nqx::NqxChannelHeader channel_headers[2];
  RegisterAttachedRecord extra_record;
  nqx::NqxScanHeader scan_header;
  nqx::NqxYData y_data;
};

// The number of points a scan-1 entry gives; the data header holds it in 16
// bits, so an entry is convertible only when it lies in 0 to 32767.
int32_t register_point_count(const RegisterEntry& entry);

// Sets every record to its default and fills it from a scan-1 entry.
void fill_first_scan_records(RegisterNqxRecords* records, const RegisterEntry& entry, int values_per_point,
                             const ChannelSettings& settings);

// Changes the fields that count the scans, for scan 2 and later.
void prepare_later_scan(RegisterNqxRecords* records, int scan_number);

// The EU scale of an entry's kind, from the entry's own factors.
double entry_eu_scale(const RegisterEntry& entry);

}  // namespace reg
