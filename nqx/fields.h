// The form of a record's field table, one for the records of every format
// this system reads and writes (NQX here; the analyzers' records in trace/
// and register/): every field in file order with its name, offset, size and
// kind taken from the struct member itself, the label a listing prints, how
// it prints an integer, and the name table of its codes. The NQX tables are
// here: the byte-order routines, the listings, the exports and the writer are
// all driven by them, so that a field is described once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "nqx/codes.h"
#include "nqx/records.h"

namespace nqx {

// What a field holds: `count` elements of its kind (1 unless it is an array).
enum class FieldKind : uint8_t {
  int8,     // bytes
  int16,    // 16-bit integers
  int32,    // 32-bit integers
  float32,  // IEEE singles
  float64,  // IEEE doubles
  text,     // `count` characters, up to a NUL; never byte-swapped
  unit,     // an NqxUnit block (its fields: unit_fields())
};

// How an integer is read and shown: as a signed or an unsigned number, or in
// hexadecimal (unsigned), of all its bits or of the low 16.
enum class FieldShow : uint8_t {
  signed_number,
  unsigned_number,
  hex,
  low16_hex,
};

// The name of a kind as the exports write it ("int16", "text", "unit").
const char* kind_name(FieldKind kind);

struct Field {
  const char* name;   // the member's name: "x_domain"
  uint16_t offset;    // from the start of the record
  uint16_t size;      // bytes
  FieldKind kind;     //
  uint16_t count;     // elements: characters of a text, entries of an array, else 1
  CodeNames codes = {};  // the names of its codes; empty when the format names none
  const char* label = nullptr;                   // as its listing prints it; null: the name
  FieldShow show = FieldShow::signed_number;     // of an integer
  uint8_t bit_shift = 0;                         // a bit field of the 16-bit word at `offset`:
  uint8_t bit_width = 0;                         // its lowest bit and width; 0: the whole field
};

// The fields of one record kind. The prefix (record_type, record_size) is the
// first two fields of every NQX table.
struct RecordFields {
  int16_t type;      // record_type of an NQX record; NQX_X_DATA and NQX_Y_DATA have the prefix only; 0 for other formats
  const char* name;  // "data header", or the title a listing prints: "Vector Record"
  int32_t size;      // the record's size (the scan header: its fixed part)
  std::span<const Field> fields;
};

// --- making a table ----------------------------------------------------------

namespace field_of {

template <typename T>
using Element = std::remove_extent_t<T>;

template <typename T>
constexpr FieldKind kind() {
  using E = Element<T>;
  if constexpr (std::is_same_v<E, int8_t> || std::is_same_v<E, uint8_t>) return FieldKind::int8;
  if constexpr (std::is_same_v<E, int16_t> || std::is_same_v<E, uint16_t>) return FieldKind::int16;
  if constexpr (std::is_same_v<E, int32_t> || std::is_same_v<E, uint32_t>) return FieldKind::int32;
  if constexpr (std::is_same_v<E, float>) return FieldKind::float32;
  if constexpr (std::is_same_v<E, double>) return FieldKind::float64;
  if constexpr (std::is_same_v<E, NqxUnit>) return FieldKind::unit;
  static_assert(std::is_same_v<E, char> || std::is_integral_v<E> || std::is_floating_point_v<E> ||
                    std::is_same_v<E, NqxUnit>,
                "a field is a number, a text, an array of numbers or a unit block");
  return FieldKind::text;
}

template <typename T>
constexpr uint16_t count() {
  return std::is_array_v<T> ? static_cast<uint16_t>(std::extent_v<T>) : uint16_t{1};
}

template <typename T>
constexpr FieldShow show() {
  return std::is_unsigned_v<Element<T>> ? FieldShow::unsigned_number : FieldShow::signed_number;
}

}  // namespace field_of

// One table row from the struct member itself, so that name, offset, size
// and kind cannot disagree with the record's declaration; with a label, the
// way a listing shows it (an unsigned member shows unsigned), the names of its
// codes.
#define NQX_FIELD(Record, member, ...)                                                                   \
  ::nqx::Field {                                                                                         \
    #member, offsetof(Record, member), sizeof(Record::member), ::nqx::field_of::kind<decltype(Record::member)>(), \
        ::nqx::field_of::count<decltype(Record::member)>(), __VA_ARGS__                                   \
  }
#define NQX_CODE_FIELD(Record, member, names) NQX_FIELD(Record, member, names)
#define NQX_LABELLED_FIELD(Record, member, label) \
  NQX_FIELD(Record, member, {}, label, ::nqx::field_of::show<decltype(Record::member)>())
#define NQX_SHOWN_FIELD(Record, member, label, how) NQX_FIELD(Record, member, {}, label, how)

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
// place, each element of an array on its own; text and int8 bytes stay as
// they are. Applied twice it restores the record.
void swap_fields(std::span<const Field> fields, void* record);

// --- reading and showing a field ---------------------------------------------

// The order of the numbers of a record as it lies in memory.
enum class ByteOrder : uint8_t {
  host,           // converted already (NQX and trace records after reading)
  big_endian,     // as NQX files and the trace binary form store them
  little_endian,  // as register files store them
};

// An integer field (its first element; a bit field shifted down), signed or
// unsigned as its show says.
int64_t integer_field(const Field& field, const void* record, ByteOrder order);
// A float32 or float64 field (its first element), widened.
double real_field(const Field& field, const void* record, ByteOrder order);

// The value of a field as the listings print it: an integer by its show
// ("%d", "%u", "0x%x" of all its bits or of its low 16), a float32 as "%g",
// a float64 as "%lg" (exponents of three digits: 2e+006), a text up to its
// NUL or its width. Empty for a unit block.
std::string field_text(const Field& field, const void* record, ByteOrder order);

// Stores in `file_record` (file order) every field whose bytes in `edited`
// differ from those in `original` (both host order), each as its own value:
// a number by plain byte reversal (a float keeps its bit pattern), a text or
// int8 field as it is. Every other byte of `file_record` stays as it was.
// Returns the number of fields stored.
int store_changed_fields(std::span<const Field> fields, const void* edited, const void* original,
                         unsigned char* file_record);

}  // namespace nqx
