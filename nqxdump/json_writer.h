// A streaming JSON writer: objects and arrays with the commas and indentation
// in place, strings escaped (also "<", ">" and "&", so that a document can sit
// inside an HTML script), numbers in the shortest form that reads back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace nqxdump {

class JsonWriter {
 public:
  // `indent` spaces per level; 0 writes everything on one line.
  explicit JsonWriter(FILE* out, int indent = 2) : out_(out), indent_(indent) {}

  void begin_object();
  void end_object();
  void begin_array();
  // An array whose elements stay on one line, such as a vector's values.
  void begin_inline_array();
  void end_array();
  // The next value's name inside an object: json.key("size").integer(n).
  JsonWriter& key(std::string_view name);

  void string(std::string_view text);
  // A value that came from a float (or a 16-bit integer) when `single`: it is
  // written as that float's shortest text. Values that are not finite are null.
  void number(double value, bool single = false);
  void integer(int64_t value);
  void boolean(bool value);
  void null();
  // A value already in JSON form, such as a long string built elsewhere.
  void raw(std::string_view json);

 private:
  struct Level {
    bool empty = true;
    bool inline_values = false;
  };
  void before_value();
  void open(char bracket, bool inline_values);
  void close(char bracket);
  void new_line(size_t depth);

  FILE* out_;
  int indent_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

// The text as a JSON string, quotes included. Bytes that are not part of
// valid UTF-8 are written as the text \xNN.
std::string json_string(std::string_view text);

}  // namespace nqxdump
