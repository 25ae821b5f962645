// The extension module nqx._nqx: reads NQX files through the C++ reader and
// hands their records to Python as dicts and their values as numpy arrays,
// copies owned by numpy. The package nqx (nqx/__init__.py) wraps it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <complex>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "nqx/nqx.h"
#include "nqx/fields.h"
#include "version/nqx_version.h"

namespace py = pybind11;

namespace {

// A file name as Python gives it back: any byte that is not UTF-8 kept as a
// surrogate escape, as os.fsdecode does.
py::str file_name(const std::string& name) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
}

// Text fields may hold any byte: each becomes the character of its code.
py::str text(const std::string& bytes) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeLatin1(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), nullptr));
}

template <typename Value>
Value field_value(const unsigned char* at) {
  Value value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

py::dict fields_dict(std::span<const nqx::Field> fields, const unsigned char* bytes);

// One field of a record in host order as a Python value.
py::object field_object(const nqx::Field& f, const unsigned char* at) {
  switch (f.kind) {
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
    case nqx::FieldKind::unit: return fields_dict(nqx::unit_fields(), at);
  }
  return py::none();
}

// Every field by name, in file order.
py::dict fields_dict(std::span<const nqx::Field> fields, const unsigned char* bytes) {
  py::dict d;
  for (const nqx::Field& f : fields) d[f.name] = field_object(f, bytes + f.offset);
  return d;
}

template <typename Record>
py::dict record_dict(const Record& record) {
  const nqx::RecordFields* table = nqx::record_fields(record.record_type);
  const std::span<const nqx::Field> fields = table ? table->fields : nqx::prefix_fields();
  return fields_dict(fields, reinterpret_cast<const unsigned char*>(&record));
}

template <typename Record>
py::list record_list(const std::vector<Record>& records) {
  py::list list;
  for (const Record& record : records) list.append(record_dict(record));
  return list;
}

py::array_t<double> x_array(const nqx::DataSet& set) {
  const std::vector<double> x = set.x();
  py::array_t<double> array(static_cast<py::ssize_t>(x.size()));
  std::copy(x.begin(), x.end(), array.mutable_data());
  return array;
}

// Every vector of every scan: shape (scans, rows, columns, points), with a
// last axis of the values per point when a point holds more than one. The
// array is made without filling it, and each vector is read straight into
// its place (the reader swaps the byte order there, in one pass).
template <typename Value, typename ReadInto>
py::array y_array(const nqx::DataSet& set, ReadInto read_into) {
  std::vector<py::ssize_t> shape{set.scans(), set.rows(), set.columns(), set.points()};
  if (set.values_per_point() != 1) shape.push_back(set.values_per_point());
  py::array_t<Value> array(shape);
  // Vectors without values take no bytes: only those with values are bounded
  // by the size of the file.
  if (array.size() == 0) return array;
  Value* out = array.mutable_data();
  const size_t per_vector = set.values();
  for (int s = 0; s < set.scans(); ++s) {
    for (int r = 0; r < set.rows(); ++r) {
      for (int c = 0; c < set.columns(); ++c) {
        read_into(set, s, r, c, std::span<Value>(out, per_vector));
        out += per_vector;
      }
    }
  }
  return array;
}

py::dict data_set_dict(const nqx::DataSet& set) {
  py::dict d;
  d["label"] = text(set.label());
  d["x"] = x_array(set);
  if (set.is_complex()) {
    d["y"] = y_array<std::complex<float>>(set, [](const nqx::DataSet& v, int s, int r, int c,
                                                  std::span<std::complex<float>> out) { v.y_complex_into(s, r, c, out); });
  } else {
    d["y"] = y_array<float>(
        set, [](const nqx::DataSet& v, int s, int r, int c, std::span<float> out) { v.y_into(s, r, c, out); });
  }
  d["x_unit"] = py::str(set.x_unit());  // UTF-8: "g²"
  d["y_unit"] = py::str(set.y_unit());
  d["header"] = record_dict(set.header());
  return d;
}

// The whole file as plain Python values; nothing of it stays open.
py::dict read_file(const std::filesystem::path& path) {
  const nqx::File file = nqx::File::open(path);
  py::dict d;
  d["name"] = file_name(file.name());
  d["upgraded"] = file.upgraded();
  d["file_header"] = record_dict(file.file_header());
  d["measurement"] = record_dict(file.measurement());
  d["vectors"] = record_list(file.vectors());
  d["channels"] = record_list(file.channels());
  d["scan_header"] = file.scan_header() ? py::object(record_dict(*file.scan_header())) : py::none();
  py::list data;
  for (const nqx::DataSet& set : file.data()) data.append(data_set_dict(set));
  d["data"] = data;
  return d;
}

py::list path_texts(const std::vector<std::filesystem::path>& paths) {
  py::list texts;
  for (const std::filesystem::path& path : paths) texts.append(file_name(path.string()));
  return texts;
}

// Runs a conversion with the interpreter free for other threads; the paths
// it wrote become Python strings once the interpreter is held again.
template <typename Convert>
py::list converted(Convert convert) {
  std::vector<std::filesystem::path> written;
  {
    const py::gil_scoped_release unlocked;
    written = convert();
  }
  return path_texts(written);
}

py::list convert_trace(const std::filesystem::path& source, const std::filesystem::path& destination,
                       bool overwrite) {
  nqx::ConvertOptions options;
  options.overwrite = overwrite;
  return converted([&] {
    return std::vector<std::filesystem::path>{nqx::convert_trace(source, destination, options)};
  });
}

// `channels`: (point number, direction) of channel 0 and channel 1.
py::list convert_registers(const std::filesystem::path& source, const std::filesystem::path& directory,
                           bool overwrite, const std::vector<std::pair<int16_t, int16_t>>& channels) {
  nqx::RegisterOptions options;
  options.overwrite = overwrite;
  for (size_t k = 0; k < channels.size() && k < 2; ++k) {
    options.channels[k] = {channels[k].first, channels[k].second};
  }
  return converted([&] { return nqx::convert_registers(source, directory, options); });
}

}  // namespace

PYBIND11_MODULE(_nqx, m) {
  m.doc() = "Reading NQX measurement-data files (the C++ reader)";
  m.attr("__version__") = nqx::package_version;
  py::register_exception<nqx::Error>(m, "Error");
  m.def("read", &read_file, py::arg("path"),
        "Reads and checks an NQX file: its records as dicts, its values as numpy arrays");
  m.def(
      "check", [](const std::filesystem::path& path) { return nqx::check(path); },
      py::arg("path"), "The layout problems of an NQX file, empty when it is sound");
  m.def("convert_trace", &convert_trace, py::arg("source"), py::arg("destination"),
        py::arg("overwrite"), "Converts a trace file into an NQX file; the paths written");
  m.def("convert_registers", &convert_registers, py::arg("source"), py::arg("directory"),
        py::arg("overwrite"), py::arg("channels"),
        "Converts a register file into one NQX file per register; the paths written");
}
