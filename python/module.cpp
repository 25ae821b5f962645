// The extension module nqx._nqx: the C++ reader's File and DataSet for
// Python, their records as dicts and their values as numpy arrays, and the
// converters. The package nqx (nqx/__init__.py) wraps it; nqx/_nqx.pyi
// describes it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/message_text.h"
#include "base/messages.h"
#include "library/page.h"
#include "library/source_kind.h"
#include "nqx/codes.h"
#include "nqx/convert.h"
#include "nqx/fields.h"
#include "nqx/layout.h"
#include "nqx/nqx.h"
#include "nqx/write.h"
#include "version/nqx_version.h"

namespace py = pybind11;

namespace {

// A file name as Python gives it back: any byte that is not UTF-8 kept as a
// surrogate escape, as os.fsdecode does.
py::str file_name(const std::string& name) {
  // The decoder returns a new reference, which reinterpret_steal takes over; borrowing it would
  // leak one string per call. The length is passed, so the name need not end in a zero byte.
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
}

// Text fields may hold any byte: each becomes the character of its code.
py::str text(const std::string& bytes) {
  // Latin-1 maps byte n to code point n, so byte 0xFE becomes U+00FE and no byte value is refused.
  // set_text encodes the same way in the other direction.
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeLatin1(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), nullptr));
}

// Copies the bytes instead of casting the pointer, because a field may lie at an address not
// aligned for its type. The caller guarantees that sizeof(Value) bytes can be read at `at`.
template <typename Value>
Value field_value(const unsigned char* at) {
  Value value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Declared ahead because field_object and fields_dict call each other: a unit field is itself a
// dict of fields.
py::dict fields_dict(std::span<const nqx::Field> fields, const unsigned char* bytes);

// One field of a record in host order as a Python value.
py::object field_object(const nqx::Field& f, const unsigned char* at) {
  // The switch has no default label, so a compiler that warns about unhandled enumerators can
  // point out a kind added later.
  switch (f.kind) {
    // Such a field is f.count single bytes and becomes a list of that many integers, the form
    // set_bytes takes back.
    case nqx::FieldKind::int8: {
      py::list values;
      for (uint16_t i = 0; i < f.count; ++i) values.append(field_value<int8_t>(at + i));
      return values;
    }
    case nqx::FieldKind::int16: return py::int_(field_value<int16_t>(at));
    case nqx::FieldKind::int32: return py::int_(field_value<int32_t>(at));
    case nqx::FieldKind::float32: return py::float_(field_value<float>(at));
    case nqx::FieldKind::float64: return py::float_(field_value<double>(at));
    case nqx::FieldKind::text: return text(nqx::text_of(reinterpret_cast<const char*>(at), f.count));
    // The offsets of unit_fields count from the start of the unit, so `at` serves as the base
    // address of the nested dict.
    case nqx::FieldKind::unit: return fields_dict(nqx::unit_fields(), at);
  }
  // Reached when the kind is none of the enumerators above.
  return py::none();
}

// Every field by name, in file order.
py::dict fields_dict(std::span<const nqx::Field> fields, const unsigned char* bytes) {
  py::dict d;
  // Python dicts keep insertion order, so the keys come out in the order of the table.
  for (const nqx::Field& f : fields) d[f.name] = field_object(f, bytes + f.offset);
  return d;
}

// The table is chosen at run time by the record_type stored in the record, not by the template
// parameter. A type without a table still gives a dict, of the prefix fields alone.
template <typename Record>
py::dict record_dict(const Record& record) {
  const nqx::RecordFields* table = nqx::record_fields(record.record_type);
  const std::span<const nqx::Field> fields = table ? table->fields : nqx::prefix_fields();
  return fields_dict(fields, reinterpret_cast<const unsigned char*>(&record));
}

// The dicts are made anew at each call and are not tied to the records: a change made to one in
// Python reaches a file only when it is handed to save_file.
template <typename Record>
py::list record_list(const std::vector<Record>& records) {
  py::list list;
  for (const Record& record : records) list.append(record_dict(record));
  return list;
}

// Copies the values into memory that the array owns, so the array outlives the vector. An empty
// vector gives an array of length 0.
template <typename Value>
py::array_t<Value> array_of(const std::vector<Value>& values) {
  py::array_t<Value> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// Points first to first + count - 1 of the vectors (scans[i], rows[j],
// columns[k]) of a data set as one array of shape (scans, rows, columns,
// count), with a last axis of the values per point when a point holds more
// than one. The array is made without filling and each vector's points
// decoded straight into it, read alone, with the interpreter free for other
// threads.
template <typename Value, typename Read>
py::array vectors_array(const nqx::DataSet& set, const std::vector<int>& scans, const std::vector<int>& rows,
                        const std::vector<int>& columns, int32_t first, int32_t count, Read read) {
  std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(scans.size()), static_cast<py::ssize_t>(rows.size()),
                                 static_cast<py::ssize_t>(columns.size()), count};
  if (set.values_per_point() != 1) shape.push_back(set.values_per_point());
  py::array_t<Value> array(shape);
  // Vectors without values take no bytes: only those with values are bounded
  // by the size of the file.
  if (array.size() == 0) return array;
  Value* out = array.mutable_data();
  const size_t values = static_cast<size_t>(count) * static_cast<size_t>(std::max(1, set.values_per_point()));
  {
    const py::gil_scoped_release unlocked;
    for (int s : scans) {
      for (int r : rows) {
        for (int c : columns) {
          read(set, s, r, c, first, std::span<Value>(out, values));
          out += values;
        }
      }
    }
  }
  return array;
}

// all_of(3) gives {0, 1, 2}, the index lists with which y asks for a whole data set.
std::vector<int> all_of(int count) {
  // A negative count gives an empty list; cast to size_t without the max it would ask for an
  // enormous one.
  std::vector<int> indices(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) indices[static_cast<size_t>(i)] = i;
  return indices;
}

// `count` < 0: every point from `first` on.
py::array vectors(const nqx::DataSet& set, const std::vector<int>& scans, const std::vector<int>& rows,
                  const std::vector<int>& columns, int32_t first, int32_t count) {
  if (count < 0) count = std::max(0, set.points() - std::max(first, 0));
  if (set.is_complex()) {
    return vectors_array<std::complex<float>>(
        set, scans, rows, columns, first, count,
        [](const nqx::DataSet& v, int s, int r, int c, int32_t from, std::span<std::complex<float>> out) {
          v.y_complex_into(s, r, c, from, out);
        });
  }
  return vectors_array<float>(set, scans, rows, columns, first, count,
                              [](const nqx::DataSet& v, int s, int r, int c, int32_t from, std::span<float> out) {
                                v.y_into(s, r, c, from, out);
                              });
}

// Gives None when the file yields no timestamp, otherwise a datetime without a time zone and with
// its seconds at 0. Python's constructor raises ValueError for a date that does not exist.
py::object timestamp(const nqx::File& file) {
  const std::optional<nqx::Timestamp> t = file.timestamp();
  if (!t) return py::none();
  return py::module_::import("datetime").attr("datetime")(t->year, t->month, t->day, t->hour, t->minute);
}

// A path as the package hands it over: the bytes of its name for the file
// system (os.fsencode).
std::filesystem::path path_of(const py::bytes& name) { return std::filesystem::path(std::string(name)); }

// The path is built first because it reads a Python object, which may not be touched once the
// interpreter is released. The file is then opened while other threads run.
nqx::File open_file(const py::bytes& name) {
  const std::filesystem::path path = path_of(name);
  const py::gil_scoped_release unlocked;
  return nqx::File::open(path);
}

// The bytes of a file in any buffer (bytes, bytearray, memoryview, numpy);
// `name` starts its error texts.
nqx::File file_from_buffer(const py::buffer& data, const py::bytes& name) {
  // Holds the buffer for the whole call, so that another thread cannot resize a bytearray under
  // the reader. It is declared before `unlocked` and therefore destroyed after it, when the
  // interpreter is held again, as releasing a buffer requires.
  const py::buffer_info info = data.request();
  if (info.ndim > 1 && info.strides.back() != info.itemsize) {
    throw py::value_error("the bytes of an NQX file must lie in one contiguous buffer");
  }
  // info.size counts elements, not bytes: 100 float64 elements are 800 bytes.
  const std::span<const unsigned char> bytes(static_cast<const unsigned char*>(info.ptr),
                                             static_cast<size_t>(info.size * info.itemsize));
  // Copied out of the Python object while the interpreter is still held.
  const std::string shown(name);
  const py::gil_scoped_release unlocked;
  return nqx::File::from_bytes(bytes, shown);
}

// Makes Python strings, so the interpreter must be held. It goes through file_name, which keeps
// bytes that are not UTF-8.
py::list path_texts(const std::vector<std::filesystem::path>& paths) {
  py::list texts;
  for (const std::filesystem::path& path : paths) texts.append(file_name(path.string()));
  return texts;
}

// Runs a conversion with the interpreter free for other threads; the paths
// it wrote become Python strings once the interpreter is held again.
template <typename Convert>
py::list converted(Convert convert) {
  // Declared outside the block so that the paths outlive the release and can be turned into
  // strings after it.
  std::vector<std::filesystem::path> written;
  {
    const py::gil_scoped_release unlocked;
    written = convert();
  }
  return path_texts(written);
}

py::list convert_trace(const py::bytes& source, const py::bytes& destination, bool overwrite, bool sync_folder) {
  nqx::ConvertOptions options;
  options.overwrite = overwrite;
  options.sync_folder = sync_folder;
  const std::filesystem::path from = path_of(source), to = path_of(destination);
  return converted([&] { return std::vector<std::filesystem::path>{nqx::convert_trace(from, to, options)}; });
}

// `channels`: (point number, direction) of channel 0 and channel 1.
py::list convert_registers(const py::bytes& source, const py::bytes& directory, bool overwrite,
                           const std::vector<std::pair<int16_t, int16_t>>& channels, bool sync_folder) {
  nqx::RegisterOptions options;
  options.overwrite = overwrite;
  options.sync_folder = sync_folder;
  for (size_t k = 0; k < channels.size() && k < 2; ++k) {
    options.channels[k] = {channels[k].first, channels[k].second};
  }
  const std::filesystem::path from = path_of(source), into = path_of(directory);
  return converted([&] { return nqx::convert_registers(from, into, options); });
}

// --- writing ---------------------------------------------------------------
//
// The dicts that reading gives (File.file_header, .channels[i], ...) are given
// back to save a file, and dicts of the same fields describe the channels of a
// new file. A field is set only where its value differs from what the record
// holds as reading gives it, so that a dict given back as it was read changes
// no byte.

[[noreturn]] void refuse(const std::string& text) { throw nqx::Error(text); }

// Declared ahead because set_field and set_fields call each other for the nested dict of a unit.
void set_fields(std::span<const nqx::Field> fields, unsigned char* record, const py::dict& values,
                const std::string& where);

// Checks type and range before touching the record, so a refused value leaves the field as it was.
// A bool passes, being an int in Python, and is stored as 0 or 1; a numpy integer is not a Python
// int and is refused.
template <typename Integer>
void set_integer(unsigned char* at, const py::handle& value, const std::string& where) {
  if (!py::isinstance<py::int_>(value)) refuse(where + " is a whole number, not " + std::string(py::str(py::type::of(value).attr("__name__"))));
  long long number = 0;
  try {
    number = value.cast<long long>();
  } catch (const py::cast_error&) {
    // An int too large for long long, of either sign, is replaced by the largest one, which the
    // range check below then refuses. This works because Integer is narrower than long long. The
    // message prints the original value.
    number = std::numeric_limits<long long>::max();
  }
  // For int8_t the range is -128 to 127, so 200 is refused as not fitting in 8 bits.
  if (number < std::numeric_limits<Integer>::min() || number > std::numeric_limits<Integer>::max()) {
    refuse(where + " " + std::string(py::str(value)) + " does not fit in " + std::to_string(8 * sizeof(Integer)) +
           " bits");
  }
  if (field_value<Integer>(at) == static_cast<Integer>(number)) return;
  const Integer stored = static_cast<Integer>(number);
  std::memcpy(at, &stored, sizeof stored);
}

// Takes a Python float or int and compares it with the field in the field's own precision. A
// float32 field read as a Python float narrows back to the same value and so counts as unchanged.
template <typename Real>
void set_real(unsigned char* at, const py::handle& value, const std::string& where) {
  if (!py::isinstance<py::float_>(value) && !py::isinstance<py::int_>(value)) {
    refuse(where + " is a number, not " + std::string(py::str(py::type::of(value).attr("__name__"))));
  }
  const double number = value.cast<double>();
  const Real stored = static_cast<Real>(number);
  // Refuses a finite number that becomes infinite when narrowed, such as 1e39 for a float32. An
  // infinity or NaN given as such passes, and digits beyond the field's precision are rounded
  // away.
  if (std::isfinite(number) && !std::isfinite(stored)) {
    refuse(where + " " + std::string(py::str(value)) + " does not fit in a " + std::to_string(8 * sizeof(Real)) +
           "-bit float");
  }
  const Real current = field_value<Real>(at);
  // NaN does not equal itself, so two NaNs are matched explicitly and the stored bit pattern is
  // kept. Since 0.0 equals -0.0, a stored negative zero also stays when 0.0 is given.
  if (current == stored || (std::isnan(current) && std::isnan(stored))) return;
  std::memcpy(at, &stored, sizeof stored);
}

void set_text(const nqx::Field& f, unsigned char* at, const py::handle& value, const std::string& where) {
  if (!py::isinstance<py::str>(value)) refuse(where + " is a text");
  // Returns a new reference, or null with a Python error set when a character lies above U+00FF.
  PyObject* encoded = PyUnicode_AsLatin1String(value.ptr());
  if (encoded == nullptr) {
    // The pending Python error has to be cleared before a C++ exception takes its place, or it
    // would surface in a later, unrelated call.
    PyErr_Clear();
    refuse(where + " holds a character that a text field cannot (one byte each, Latin-1)");
  }
  const std::string bytes = py::reinterpret_steal<py::bytes>(encoded);
  // One byte of the field is kept for a closing zero: a field of 16 bytes takes at most 15
  // characters. A text with a zero byte inside is refused as well.
  if (bytes.size() > static_cast<size_t>(f.count) - 1 || bytes.find('\0') != std::string::npos) {
    refuse(where + " '" + std::string(py::str(value)) + "' is longer than the " + std::to_string(f.count - 1) +
           " characters of the field");
  }
  // Compared before anything is written, because the memset would also wipe whatever bytes lie
  // behind the end of an unchanged text.
  if (nqx::text_of(reinterpret_cast<const char*>(at), f.count) == bytes) return;
  // Clears the rest of a longer old text: without it, "in" written over "volt" would leave "inlt".
  std::memset(at, 0, f.count);
  std::memcpy(at, bytes.data(), bytes.size());
}

// The counterpart of the int8 case in field_object. The number of items has to match the field, as
// an item has no name by which a shorter list could be placed.
void set_bytes(const nqx::Field& f, unsigned char* at, const py::handle& value, const std::string& where) {
  // The length is asked for after the type test, since a value that is no sequence may have none.
  if (!py::isinstance<py::sequence>(value) || py::len(value) != f.count) {
    refuse(where + " is a list of " + std::to_string(f.count) + " whole numbers");
  }
  const py::sequence items = py::reinterpret_borrow<py::sequence>(value);
  for (uint16_t i = 0; i < f.count; ++i) set_integer<int8_t>(at + i, items[i], where + "[" + std::to_string(i) + "]");
}

// Mirrors field_object kind by kind: a kind added to one needs its counterpart in the other, or a
// dict that reading gives could not be written back.
void set_field(const nqx::Field& f, unsigned char* at, const py::handle& value, const std::string& where) {
  switch (f.kind) {
    case nqx::FieldKind::int8: set_bytes(f, at, value, where); break;
    case nqx::FieldKind::int16: set_integer<int16_t>(at, value, where); break;
    case nqx::FieldKind::int32: set_integer<int32_t>(at, value, where); break;
    case nqx::FieldKind::float32: set_real<float>(at, value, where); break;
    case nqx::FieldKind::float64: set_real<double>(at, value, where); break;
    case nqx::FieldKind::text: set_text(f, at, value, where); break;
    // The nested dict is checked like a record of its own, and its errors carry the path down to
    // the inner field.
    case nqx::FieldKind::unit:
      if (!py::isinstance<py::dict>(value)) refuse(where + " is a dict of label, factor and exponents");
      set_fields(nqx::unit_fields(), at, py::reinterpret_borrow<py::dict>(value), where);
      break;
  }
}

// Visits the keys of the dict, not the fields of the table, so a field left out of the dict keeps
// its value. Fields are set as they come: when a later one is refused, the earlier ones are
// already changed, which is why callers pass a record that is dropped on failure.
void set_fields(std::span<const nqx::Field> fields, unsigned char* record, const py::dict& values,
                const std::string& where) {
  for (const auto& [key, value] : values) {
    // A key that is not a string is converted, so a key of 5 is looked up, and reported, as '5'.
    const std::string name = py::str(key);
    const nqx::Field* f = nqx::find_field(fields, name.c_str());
    if (f == nullptr) refuse(where + " has no field '" + name + "'");
    // The path grows at each level, so a bad value in the second channel's range is reported as
    // channels[1].range.
    set_field(*f, record + f->offset, value, where + "." + name);
  }
}

template <typename Record>
void set_record(Record& record, const py::handle& values, const std::string& where) {
  if (!py::isinstance<py::dict>(values)) refuse(where + " is a dict of field names and values");
  set_fields(nqx::record_fields(record.record_type)->fields, reinterpret_cast<unsigned char*>(&record),
             py::reinterpret_borrow<py::dict>(values), where);
}

// Dicts and records are matched by position. The lengths must be equal, so editing can neither add
// nor remove records.
template <typename Record>
void set_records(std::span<Record> records, const py::list& values, const std::string& where) {
  if (py::len(values) != records.size()) {
    refuse(where + ": the file has " + std::to_string(records.size()) + ", not " + std::to_string(py::len(values)));
  }
  for (size_t i = 0; i < records.size(); ++i) set_record(records[i], values[i], where + "[" + std::to_string(i) + "]");
}

// Saves a copy of the file with the records that the dicts describe.
void save_file(const nqx::File& file, const py::bytes& path, bool overwrite, const py::dict& file_header,
               const py::dict& measurement, const py::list& vectors, const py::list& channels,
               const py::object& scan_header, const py::list& data_headers) {
  // The edits go to this copy, and saving is the last step: a refused dict ends the call before
  // anything is written.
  nqx::File edited = file;
  set_record(edited.file_header(), file_header, "file_header");
  set_record(edited.measurement(), measurement, "measurement");
  set_records(edited.vectors(), vectors, "vectors");
  set_records(edited.channels(), channels, "channels");
  // None drops the scan header and a dict edits it, but a dict cannot create one the file does not
  // have.
  if (scan_header.is_none()) {
    edited.scan_header().reset();
  } else if (!edited.scan_header()) {
    refuse("scan_header: the file has none to edit");
  } else {
    set_record(*edited.scan_header(), scan_header, "scan_header");
  }
  // Checked before the loop, which takes one dict for each data header by the same index.
  if (py::len(data_headers) != edited.data().size()) {
    refuse("data: the file has " + std::to_string(edited.data().size()) + ", not " + std::to_string(py::len(data_headers)));
  }
  for (size_t i = 0; i < edited.data().size(); ++i) {
    set_record(edited.data()[i].header(), data_headers[i], "data[" + std::to_string(i) + "].header");
  }
  // The last use of a Python object; after it the interpreter can be released for the writing.
  const std::filesystem::path to = path_of(path);
  const py::gil_scoped_release unlocked;
  edited.save(to, overwrite);
}

// The records of a new file that the caller describes beyond its values:
// dicts of fields by name (None: the writer's own), as File.save takes them.
struct NewRecords {
  py::object file_header, measurement, data_header, scan_header;
  py::list vectors, channels;  // an entry per vector and channel header, None for one left as it is
  int channel_count;           // negative: one per row
  py::object scan_values;      // float32 array, one per scan, or None
};

// A new file from a C-contiguous array of shape (scans, rows, columns,
// points), float32 or complex64, and x values (float64, one per point) or
// None; the builder lays it out, and the fields the caller gives are stored
// over its records (an edit that makes the file unsound is refused, nothing
// written). The values are written from where they lie, a piece at a time.
void write_new_file(const py::bytes& path, const py::array& y, const py::object& x, double x_start, double x_increment,
                    const std::string& x_unit, const std::string& y_unit, const py::bytes& label,
                    const NewRecords& records, bool overwrite) {
  if (y.ndim() != 4) refuse("the values need the shape (scans, rows, columns, points)");
  const nqx::Shape shape{static_cast<int32_t>(std::min<py::ssize_t>(y.shape(0), INT32_MAX)),
                         static_cast<int32_t>(std::min<py::ssize_t>(y.shape(1), INT32_MAX)),
                         static_cast<int32_t>(std::min<py::ssize_t>(y.shape(2), INT32_MAX)),
                         static_cast<int32_t>(std::min<py::ssize_t>(y.shape(3), INT32_MAX))};
  nqx::Builder builder;
  const size_t count = static_cast<size_t>(y.size());
  if (py::isinstance<py::array_t<std::complex<float>>>(y)) {
    builder.y_in_place(std::span(static_cast<const std::complex<float>*>(y.data()), count), shape);
  } else {
    builder.y_in_place(std::span(static_cast<const float*>(y.data()), count), shape);
  }
  if (!x.is_none()) {
    const py::array_t<double> xs = py::reinterpret_borrow<py::array_t<double>>(x);
    builder.x(std::span(xs.data(), static_cast<size_t>(xs.size())));
  }
  builder.x_axis(x_start, x_increment).x_unit(x_unit).y_unit(y_unit).label(label);
  if (records.channel_count >= 0) builder.channel_count(records.channel_count);
  if (!records.scan_values.is_none()) {
    const py::array_t<float> values = py::reinterpret_borrow<py::array_t<float>>(records.scan_values);
    builder.scan_values(std::span(values.data(), static_cast<size_t>(values.size())));
  }
  const py::list& channels = records.channels;
  const size_t channel_headers = static_cast<size_t>(records.channel_count >= 0 ? records.channel_count : shape.rows);
  if (py::len(channels) > channel_headers) {
    refuse("channels: the values have " + std::to_string(shape.rows) + " rows, one channel each, not " +
           std::to_string(py::len(channels)));
  }
  for (size_t r = 0; r < py::len(channels); ++r) {
    if (channels[r].is_none()) continue;
    set_record(builder.channel(static_cast<int>(r)), channels[r], "channels[" + std::to_string(r) + "]");
  }
  // The fields given are stored over the records the builder lays out, as
  // the file is made (with the interpreter held again for the dicts).
  builder.edit_records([&records](const nqx::Builder::Records& made) {
    const py::gil_scoped_acquire held;
    if (!records.file_header.is_none()) set_record(made.file, records.file_header, "file_header");
    if (!records.measurement.is_none()) set_record(made.measurement, records.measurement, "measurement");
    if (!records.data_header.is_none()) set_record(made.data, records.data_header, "data_header");
    if (py::len(records.vectors) > made.vectors.size()) {
      refuse("vectors: the values have " + std::to_string(made.vectors.size()) + " vectors, not " +
             std::to_string(py::len(records.vectors)));
    }
    for (size_t k = 0; k < py::len(records.vectors); ++k) {
      if (!records.vectors[k].is_none()) {
        set_record(made.vectors[k], records.vectors[k], "vectors[" + std::to_string(k) + "]");
      }
    }
    if (!records.scan_header.is_none()) {
      if (made.scan == nullptr) refuse("scan_header: a file of one scan has none");
      set_record(*made.scan, records.scan_header, "scan_header");
    }
  });
  const std::filesystem::path to = path_of(path);
  const py::gil_scoped_release unlocked;
  builder.write(to, overwrite);
}

// "trace", "register" or None, as the converters read a file.
py::object kind_name(nqx::SourceKind kind) {
  switch (kind) {
    case nqx::SourceKind::trace: return py::str("trace");
    case nqx::SourceKind::registers: return py::str("register");
    case nqx::SourceKind::other: break;
  }
  return py::none();
}

// A name as the error lines show it (base/message_text.h); a NUL byte, which
// no name of a file holds, as \x00.
py::str shown_name(const py::bytes& name) {
  const std::string bytes = name;
  std::string shown;
  for (size_t at = 0; at <= bytes.size();) {
    const size_t end = std::min(bytes.find('\0', at), bytes.size());
    shown += base::printable_text(bytes.substr(at, end - at).c_str());
    if (end < bytes.size()) shown += "\\x00";
    at = end + 1;
  }
  return py::str(shown);
}

// The message of an error code of base/messages.h, filled with `text`, and
// the reason after ": " when given.
py::str message_text(int16_t code, const std::string& text, const std::optional<std::string>& reason) {
  return py::str(base::error_message(code, text.c_str(), reason ? reason->c_str() : nullptr));
}

// nqx.Error and its kinds, each with the code of the message, the file it
// names and the system's errno, from the C++ error's fields (not its text).
void register_errors(py::module_& m) {
  static const py::handle error = PyErr_NewException("nqx.Error", PyExc_Exception, nullptr);
  error.attr("__doc__") = "A failure of the library, one line of text; code, path and errno say what failed";
  error.attr("code") = 0;
  error.attr("path") = py::none();
  error.attr("errno") = py::none();
  const auto kind = [&](const char* name, const char* doc) {
    const py::handle made = PyErr_NewException((std::string("nqx.") + name).c_str(), error.ptr(), nullptr);
    made.attr("__doc__") = doc;
    m.attr(name) = made;
    return made;
  };
  static const py::handle not_found = kind("NotFound", "A file that does not exist (errno ENOENT)");
  static const py::handle not_sound = kind("NotSound", "A file that is not a sound NQX file, or a source the converter cannot read");
  static const py::handle refused = kind("Refused", "An output refused: it exists and may not be replaced, or it is the input");
  m.attr("Error") = error;
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const nqx::Error& failure) {
      py::handle type = error;
      switch (failure.kind()) {
        case nqx::Error::Kind::not_found: type = not_found; break;
        case nqx::Error::Kind::not_sound: type = not_sound; break;
        case nqx::Error::Kind::refused: type = refused; break;
        case nqx::Error::Kind::other: break;
      }
      py::object raised = type(failure.what());
      raised.attr("code") = failure.code();
      raised.attr("path") = failure.path().empty() ? py::object(py::none()) : py::object(file_name(failure.path()));
      raised.attr("errno") = failure.error_number() != 0 ? py::object(py::int_(failure.error_number())) : py::object(py::none());
      PyErr_SetObject(type.ptr(), raised.ptr());
    }
  });
}

}  // namespace

PYBIND11_MODULE(_nqx, m) {
  m.doc() = "Reading NQX measurement-data files (the C++ reader)";
  m.attr("__version__") = nqx::package_version;
  register_errors(m);
  py::tuple directions(std::size(nqx::kDirectionNames));
  for (size_t i = 0; i < std::size(nqx::kDirectionNames); ++i) directions[i] = nqx::kDirectionNames[i].name;
  m.attr("DIRECTIONS") = directions;
  // The names of the codes of the header fields that hold one, as nqxdump
  // prints them beside the number: {field: {code: name}}.
  py::dict code_names;
  const std::pair<const char*, nqx::CodeNames> named_fields[] = {
      {"producer_code", nqx::kProducerNames}, {"x_domain", nqx::kXDomainNames},
      {"data_type", nqx::kDataTypeNames},     {"x_spacing", nqx::kXSpacingNames},
      {"window_type", nqx::kWindowTypeNames}, {"direction", nqx::kDirectionNames},
  };
  for (const auto& [field, names] : named_fields) {
    py::dict by_code;
    for (const nqx::CodeName& entry : names) by_code[py::int_(entry.code)] = py::str(entry.name);
    code_names[field] = by_code;
  }
  m.attr("CODE_NAMES") = code_names;
  const nqx::RegisterOptions defaults;
  m.attr("DEFAULT_POINTS") = py::make_tuple(
      py::make_tuple(defaults.channels[0].point_number, defaults.channels[0].direction),
      py::make_tuple(defaults.channels[1].point_number, defaults.channels[1].direction));

  py::class_<nqx::DataSet>(m, "DataSet", "One result of a file: a data header and its vectors")
      .def_property_readonly("index", &nqx::DataSet::index)
      .def_property_readonly("label", [](const nqx::DataSet& d) { return text(d.label()); })
      .def_property_readonly("header", [](const nqx::DataSet& d) { return record_dict(d.header()); })
      .def_property_readonly("x_unit", [](const nqx::DataSet& d) { return py::str(d.x_unit()); })
      .def_property_readonly("y_unit", [](const nqx::DataSet& d) { return py::str(d.y_unit()); })
      .def_property_readonly("valid",
                             [](const nqx::DataSet& d) { return std::pair{d.valid().first, d.valid().count}; })
      .def_property_readonly("x_quantity", [](const nqx::DataSet& d) { return py::str(d.x_quantity()); })
      .def_property_readonly("x_unit_si",
                             [](const nqx::DataSet& d) { return std::pair{d.x_si_unit(), d.x_si_unit(true)}; })
      .def_property_readonly("y_unit_si",
                             [](const nqx::DataSet& d) { return std::pair{d.y_si_unit(), d.y_si_unit(true)}; })
      .def_property_readonly("y_unit_factor",
                             [](const nqx::DataSet& d) {
                               const nqx::ValueUnit& unit = d.value_unit();
                               return unit.known ? py::object(py::float_(unit.factor)) : py::none();
                             })
      .def_property_readonly("is_power", [](const nqx::DataSet& d) { return d.value_unit().power; })
      .def(
          "db_reference",
          [](const nqx::DataSet& d, const py::object& amplitude) {
            const nqx::DecibelReference reference =
                amplitude.is_none() ? d.db_reference() : d.db_reference(amplitude.cast<double>());
            return std::pair{reference.value, py::str(reference.text)};
          },
          py::arg("amplitude") = py::none(),
          "What decibels of the values are taken against: (value in the y unit, text)")
      .def_property_readonly("is_complex", &nqx::DataSet::is_complex)
      .def_property_readonly("scans", &nqx::DataSet::scans)
      .def_property_readonly("rows", &nqx::DataSet::rows)
      .def_property_readonly("columns", &nqx::DataSet::columns)
      .def_property_readonly("points", &nqx::DataSet::points)
      .def_property_readonly("values_per_point", &nqx::DataSet::values_per_point)
      .def(
          "x", [](const nqx::DataSet& d, int row, int column) { return array_of(d.x(row, column)); },
          py::arg("row") = 0, py::arg("column") = 0, "The x value of every point")
      .def(
          "y",
          [](const nqx::DataSet& d) {
            return vectors(d, all_of(d.scans()), all_of(d.rows()), all_of(d.columns()), 0, d.points());
          },
          "Every vector of every scan, shape (scans, rows, columns, points)")
      .def("vectors", &vectors, py::arg("scans"), py::arg("rows"), py::arg("columns"), py::arg("first") = 0,
           py::arg("count") = -1,
           "Points first to first + count - 1 (count < 0: to the last) of the vectors of the given scans, rows "
           "and columns, shape (scans, rows, columns, count)");

  py::class_<nqx::File>(m, "File", "A sound NQX file, its values read when asked for")
      .def_property_readonly("name", [](const nqx::File& f) { return file_name(f.name()); })
      .def_property_readonly("upgraded", &nqx::File::upgraded)
      .def_property_readonly("file_header", [](const nqx::File& f) { return record_dict(f.file_header()); })
      .def_property_readonly("measurement", [](const nqx::File& f) { return record_dict(f.measurement()); })
      .def_property_readonly("vectors", [](const nqx::File& f) { return record_list(f.vectors()); })
      .def_property_readonly("channels", [](const nqx::File& f) { return record_list(f.channels()); })
      .def_property_readonly("scan_header",
                             [](const nqx::File& f) {
                               return f.scan_header() ? py::object(record_dict(*f.scan_header())) : py::none();
                             })
      .def_property_readonly("scan_values", [](const nqx::File& f) { return array_of(f.scan_values()); })
      .def_property_readonly("timestamp", &timestamp)
      .def_property_readonly("data",
                             static_cast<const std::vector<nqx::DataSet>& (nqx::File::*)() const>(&nqx::File::data))
      .def("close", &nqx::File::close, "Closes the file: values not read yet can no longer be read")
      .def("save", &save_file, py::arg("path"), py::arg("overwrite"), py::arg("file_header"),
           py::arg("measurement"), py::arg("vectors"), py::arg("channels"), py::arg("scan_header"),
           py::arg("data_headers"),
           "Writes the file with the records the dicts give (its name as bytes), as the converters write theirs");

  m.def("open", &open_file, py::arg("path"), "Opens and checks the NQX file at path (its name as bytes)");
  m.def("from_bytes", &file_from_buffer, py::arg("data"), py::arg("name"),
        "Checks and reads an NQX file from its bytes; name starts the error texts");
  m.def(
      "check",
      [](const py::bytes& path) {
        const std::filesystem::path p = path_of(path);
        const py::gil_scoped_release unlocked;
        return nqx::check(p);
      },
      py::arg("path"), "The layout problems of an NQX file, empty when it is sound");
  m.def(
      "check_bytes",
      [](const py::buffer& data, const py::bytes& name) {
        const py::buffer_info info = data.request();
        std::vector<std::string> problems = nqx::check(
            std::span(static_cast<const unsigned char*>(info.ptr), static_cast<size_t>(info.size * info.itemsize)));
        const std::string shown = base::printable_text(std::string(name).c_str());
        if (!shown.empty()) {
          for (std::string& problem : problems) problem = shown + ": " + problem;
        }
        return problems;
      },
      py::arg("data"), py::arg("name"), "The layout problems of an NQX file's bytes");
  m.def(
      "write",
      [](const py::bytes& path, const py::array& y, const py::object& x, double x_start, double x_increment,
         const std::string& x_unit, const std::string& y_unit, const py::bytes& label, const py::list& channels,
         bool overwrite, const py::object& file_header, const py::object& measurement, const py::object& data_header,
         const py::list& vectors, const py::object& scan_header, int channel_count, const py::object& scan_values) {
        write_new_file(path, y, x, x_start, x_increment, x_unit, y_unit, label,
                       {file_header, measurement, data_header, scan_header, vectors, channels, channel_count,
                        scan_values},
                       overwrite);
      },
      py::arg("path"), py::arg("y"), py::arg("x"), py::arg("x_start"), py::arg("x_increment"), py::arg("x_unit"),
      py::arg("y_unit"), py::arg("label"), py::arg("channels"), py::arg("overwrite"),
      py::arg("file_header") = py::none(), py::arg("measurement") = py::none(), py::arg("data_header") = py::none(),
      py::arg("vectors") = py::list(), py::arg("scan_header") = py::none(), py::arg("channel_count") = -1,
      py::arg("scan_values") = py::none(),
      "Writes a new NQX file of one data set (its name as bytes), with the records' fields given");
  m.def(
      "html_page",
      [](const py::bytes& path, const std::string& name) {
        const std::filesystem::path p = path_of(path);
        std::string page;
        {
          const py::gil_scoped_release unlocked;
          page = nqx::html_page(p, name);
        }
        return py::bytes(page);
      },
      py::arg("path"), py::arg("name"),
      "The page of the NQX file at path as nqxdump --html writes it, titled name (UTF-8 bytes)");
  m.def("spreadsheet_text", [](const std::string& text) { return base::spreadsheet_text(text); }, py::arg("text"),
        "The text for a cell of a CSV file, never taken by a spreadsheet for a formula");
  m.def("page_script", [] { return py::bytes(std::string(nqx::page_script_text())); },
        "The script that every page holds (UTF-8 bytes)");
  m.def("page_style", [] { return py::bytes(std::string(nqx::page_style_text())); },
        "The style sheet that every page holds (UTF-8 bytes)");
  m.def("convert_trace", &convert_trace, py::arg("source"), py::arg("destination"),
        py::arg("overwrite"), py::arg("sync_folder") = true,
        "Converts a trace file into an NQX file; the paths written");
  m.def("convert_registers", &convert_registers, py::arg("source"), py::arg("directory"),
        py::arg("overwrite"), py::arg("channels"), py::arg("sync_folder") = true,
        "Converts a register file into one NQX file per register; the paths written");

  // What the C++ decides, so that Python keeps no copy of it.
  m.def(
      "source_kind",
      [](int fd) {
        nqx::SourceKind kind;
        {
          const py::gil_scoped_release unlocked;
          kind = nqx::source_kind(fd);
        }
        return kind_name(kind);
      },
      py::arg("fd"),
      "'trace' or 'register' when a converter reads the open file fd as one (read from its start), else None");
  m.def(
      "source_kind_of_bytes",
      [](const py::bytes& data) {
        const std::string bytes = data;
        return kind_name(nqx::source_kind_of_bytes(bytes.data(), bytes.size()));
      },
      py::arg("data"), "source_kind of a file that holds these bytes");
  m.def(
      "is_nqx_head",
      [](const py::bytes& head) {
        const std::string bytes = head;
        return nqx::starts_like_nqx_file(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
      },
      py::arg("head"), "True when a file's first bytes start as an NQX file does");
  m.def(
      "system_error_text", [](int error_number) { return py::str(base::system_error_text(error_number)); },
      py::arg("errno"), "The system's text of an errno as the programs give it, the same in every locale");
  m.def("shown_name", &shown_name, py::arg("name"),
        "A name (bytes) as the error lines show it: bytes a terminal would not show as themselves as \\xNN");
  m.def("message_text", &message_text, py::arg("code"), py::arg("text"), py::arg("reason") = py::none(),
        "The message of an error code, filled with text, then ': ' and reason when given");
  py::dict codes;
  for (const auto& [name, code] : {std::pair{"TEXT", base::ERR_TEXT}, {"FILE", base::ERR_FILE},
                                   {"EXISTS", base::ERR_EXISTS}, {"OPEN", base::ERR_OPEN},
                                   {"SAME_NAME", base::ERR_SAME_NAME}, {"WRITE", base::ERR_WRITE},
                                   {"MEMORY", base::ERR_MEMORY}, {"OPTION", base::ERR_OPTION},
                                   {"NOT_NQX", base::ERR_NOT_NQX}, {"NQX_OPEN", base::ERR_NQX_OPEN}}) {
    codes[name] = static_cast<int>(code);
  }
  m.attr("ERROR_CODES") = codes;
}
