/*
 * Turns a sequence of calls into JSON text on a stdio stream. Whatever is written first passes
 * through before_value, which looks at the innermost open level to choose the comma, line break or
 * space ahead of it; open pushes such a level and close pops it. A key takes that step for its
 * value as well and sets after_key_, so that the value follows on the same line. The caller keeps
 * the order: each begin has its end, and each key is followed by one value.
 */
#include "nqxdump/json_writer.h"

#include <cmath>

#include "base/message_text.h"

#include "nqxdump/number_text.h"

namespace nqxdump {

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      // JSON text is UTF-8: a byte that is no part of a valid sequence is
      // shown as the text \xNN, as error lines show it.
      const size_t length = base::utf8_sequence_length(text, at);
      char escape[8];
      // Two backslashes go out, so byte 0xFF reads back from the JSON as the four characters \xff.
      std::snprintf(escape, sizeof escape, "\\\\x%02x", u);
      out += length == 0 ? std::string(escape) : std::string(text.substr(at, length));
      // The loop's own ++at takes the last step: a three-byte sequence adds 2 here, a stray byte
      // 0.
      at += length == 0 ? 0 : length - 1;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || c == '<' || c == '>' || c == '&' || u == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", u);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

void JsonWriter::new_line(size_t depth) {
  if (indent_ == 0) return;
  std::fputc('\n', out_);
  for (size_t i = 0; i < depth * static_cast<size_t>(indent_); ++i) std::fputc(' ', out_);
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) std::fputc(',', out_);
  if (level.inline_values) {
    if (!level.empty && indent_ > 0) std::fputc(' ', out_);
  } else {
    new_line(levels_.size());
  }
  level.empty = false;
}

void JsonWriter::open(char bracket, bool inline_values) {
  before_value();
  std::fputc(bracket, out_);
  // An array or object opened inside an inline one stays on that line too, whatever the caller
  // asked for.
  levels_.push_back({true, inline_values || (!levels_.empty() && levels_.back().inline_values)});
}

void JsonWriter::close(char bracket) {
  const Level level = levels_.back();
  levels_.pop_back();
  // The level is popped first, so the bracket is indented to its parent's depth; an empty
  // container closes directly, as [] or {}.
  if (!level.empty && !level.inline_values) new_line(levels_.size());
  std::fputc(bracket, out_);
  if (levels_.empty() && indent_ > 0) std::fputc('\n', out_);
}

void JsonWriter::begin_object() { open('{', false); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('[', false); }
void JsonWriter::begin_inline_array() { open('[', true); }
void JsonWriter::end_array() { close(']'); }

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  std::fputs(json_string(name).c_str(), out_);
  std::fputs(indent_ > 0 ? ": " : ":", out_);
  after_key_ = true;
  return *this;
}

void JsonWriter::string(std::string_view text) {
  before_value();
  std::fputs(json_string(text).c_str(), out_);
}

void JsonWriter::number(double value, bool single) {
  // null() calls before_value itself, so this must return before the call below, or the separator
  // would be written twice.
  if (!std::isfinite(value)) return null();
  before_value();
  // "-0" would read back as the integer 0 in many parsers; "-0.0" keeps the sign.
  std::fputs(value == 0 && std::signbit(value) ? "-0.0" : shortest_text(value, single).c_str(), out_);
}

void JsonWriter::integer(int64_t value) {
  before_value();
  std::fprintf(out_, "%lld", static_cast<long long>(value));
}

void JsonWriter::boolean(bool value) {
  before_value();
  std::fputs(value ? "true" : "false", out_);
}

void JsonWriter::raw(std::string_view json) {
  before_value();
  std::fwrite(json.data(), 1, json.size(), out_);
}

void JsonWriter::null() {
  before_value();
  std::fputs("null", out_);
}

}  // namespace nqxdump
