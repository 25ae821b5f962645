// One field table per NQX record: every field of the record in file order,
// with its name, offset and kind taken from the struct member itself, and the
// name table of its codes where the format names them. The byte-order
// routines, the listing and the exports are all driven by these tables, so
// that a field is described once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "nqx/codes.h"
#include "nqx/records.h"

namespace nqx {

// What a field holds; numbers are big-endian in the file.
enum class FieldKind : uint8_t {
  int8,     // signed bytes (`count` of them)
  int16,    // a 16-bit signed integer
  int32,    // a 32-bit signed integer
  float32,  // an IEEE single
  float64,  // an IEEE double
  text,     // `count` characters, up to a NUL; never byte-swapped
  unit,     // an NqxUnit block (its fields: unit_fields())
};

// The name of a kind as the exports write it ("int16", "text", "unit").
const char* kind_name(FieldKind kind);

struct Field {
  const char* name;  // the member's name: "x_domain"
  uint16_t offset;   // from the start of the record
  uint16_t size;     // bytes
  FieldKind kind;    //
  uint16_t count;    // elements: characters of a text, bytes of an int8 array, else 1
  CodeNames codes;   // the names of its codes; empty when the format names none
};

// The fields of one record kind. The prefix (record_type, record_size) is the
// first two fields of every table.
struct RecordFields {
  int16_t type;      // record_type; NQX_X_DATA and NQX_Y_DATA have the prefix only
  const char* name;  // "data header"
  int32_t size;      // the record's size (the scan header: its fixed part)
  std::span<const Field> fields;
};

// The fields of the 22-byte unit block, offsets from its start.
std::span<const Field> unit_fields();
// The six-byte prefix of every record.
std::span<const Field> prefix_fields();

// The table of a record type (10 to 17), or null for any other type number.
const RecordFields* record_fields(int16_t record_type);
// Every table, by record type from 10 to 17.
std::span<const RecordFields> all_record_fields();

// The field of a table by name, or null.
const Field* find_field(std::span<const Field> fields, const char* name);

// Turns every numeric field of the record between host and file order in
// place; text and int8 bytes stay as they are. Applied twice it restores the
// record.
void swap_fields(std::span<const Field> fields, void* record);

// Stores in `file_record` (file order) every field whose bytes in `edited`
// differ from those in `original` (both host order), each as its own value:
// a number by plain byte reversal (a float keeps its bit pattern), a text or
// int8 field as it is. Every other byte of `file_record` stays as it was.
// Returns the number of fields stored.
int store_changed_fields(std::span<const Field> fields, const void* edited, const void* original,
                         unsigned char* file_record);

}  // namespace nqx
