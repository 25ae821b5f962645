#include "register/listing.h"

#include <cstdio>
#include <cstring>

#include "base/number_format.h"
#include "frame/listing.h"
#include "nqx/byte_order.h"

namespace reg {

using namespace base;
using namespace frame;
using namespace nqx;

namespace {

bool listing_on(const RegisterListing& listing) { return listing.show_headers || listing.show_data; }

void print_signed(const char* label, int value) { print_listing("\t%s: %d\n", label, value); }
void print_unsigned(const char* label, unsigned value) { print_listing("\t%s: %u\n", label, value); }
void print_hex(const char* label, unsigned value) { print_listing("\t%s: 0x%x\n", label, value); }
void print_double(const char* label, double value) { print_listing("\t%s: %lg\n", label, value); }
void print_float(const char* label, float value) { print_listing("\t%s: %g\n", label, static_cast<double>(value)); }
// A fixed-size text field, up to its NUL and at most `size` bytes.
void print_text(const char* label, const char* text, size_t size) {
  print_listing("\t%s: %.*s\n", label, static_cast<int>(strnlen(text, size)), text);
}

void print_u16(const char* label, const void* field) { print_unsigned(label, le_u16(field)); }
void print_i16(const char* label, const void* field) { print_signed(label, le_i16(field)); }
void print_low16(const char* label, const void* field) { print_hex(label, le_u32(field) & 0xFFFFu); }
void print_le_double(const char* label, const void* field) { print_double(label, le_double(field)); }

}  // namespace

void print_title(const RegisterListing& listing, const char* text) {
  if (listing_on(listing)) print_listing("\n%s\n", text);
}

// The title line of "File '<source>'", printed whole however long the name.
void print_source_line(const RegisterListing& listing, const char* source_name) {
  if (listing_on(listing)) print_listing("\nFile '%s'\n", source_name);
}

void print_file_header(const RegisterListing& listing, const RegisterEntry& entry) {
  if (!listing_on(listing)) return;
  const RegisterFileHeader& h = entry.file_header;
  print_title(listing, "File Header");
  print_signed("read size", REGISTER_FILE_HEADER_SIZE);
  print_listing("\t%s: %s\n", "filename", entry.entry_name);
  char time_date[64];
  std::snprintf(time_date, sizeof time_date, "%02d:%02d:%02d %02d/%02d/%02d", h.time_date[TIME_HOUR],
                h.time_date[TIME_MINUTE], h.time_date[TIME_SECOND], h.time_date[TIME_MONTH],
                h.time_date[TIME_DAY], h.time_date[TIME_YEAR]);
  print_listing("\t%s: %s\n", "time & date", time_date);
  print_i16("header size", &h.header_size);
  print_i16("data size", &h.data_size);
  print_hex("machine ID", le_u16(&h.machine_id));
  print_text("version", h.version, sizeof h.version);
  print_hex("graph size", le_u16(&h.graph_size));
}

void print_graph_header(const RegisterListing& listing, const RegisterEntry& entry) {
  if (!listing_on(listing)) return;
  const RegisterGraphHeader& g = entry.graph_header;
  print_title(listing, "Graph Header");
  print_signed("read size", REGISTER_GRAPH_BLOCK_SIZE);
  print_u16("x", &g.x);
  print_u16("y", &g.y);
  print_u16("xsize", &g.xsize);
  print_u16("ysize", &g.ysize);
  print_u16("x_read", &g.x_read);
  print_u16("y_read", &g.y_read);
  print_i16("index", &g.index);
  print_i16("total", &g.total);
  print_u16("viewstart", &g.viewstart);
  print_u16("viewend", &g.viewend);
  print_u16("data_length", &g.data_length);
  print_u16("cursor_pos", &g.cursor_pos);
  print_i16("fill", &g.fill);
  print_u16("grid", &g.grid);
  print_le_double("fundamental", &g.fundamental);
  print_le_double("prescale", &g.prescale);
  print_u16("pre_sc", &g.pre_sc);
  print_u16("max", &g.max);
  print_i16("min", &g.min);
  print_i16("min_real", &g.min_real);
  print_i16("max_real", &g.max_real);
  print_i16("min_imag", &g.min_imag);
  print_i16("max_imag", &g.max_imag);
  print_low16("round_tab", &g.round_tab);
  print_low16("boost_tab", &g.boost_tab);
  print_signed("boost_no", g.boost_no);
  print_signed("bottom_boost", g.bottom_boost);
  print_low16("real", &g.real);
  print_low16("imag", &g.imag);
  print_low16("ybuf", &g.ybuf);
  print_le_double("xf", &g.xf);
  print_le_double("xo", &g.xo);
  print_text("xunit", g.xunit, sizeof g.xunit);
  print_le_double("yf", &g.yf);
  print_le_double("yo", &g.yo);
  print_text("yunit", g.yunit, sizeof g.yunit);
  print_low16("title", &g.title);
  print_signed("process", g.process);
  print_hex("coordinate", g.coordinate);
  print_low16("connect_fn", &g.connect_fn);
  print_low16("yreadfn", &g.yreadfn);
  print_low16("xreadfn", &g.xreadfn);
  print_low16("yscale_fn", &g.yscale_fn);
  print_low16("view_fn", &g.view_fn);
  print_low16("ylabel_fn", &g.ylabel_fn);
  print_low16("prescale_fn", &g.prescale_fn);
}

void print_state_information(const RegisterListing& listing, const RegisterEntry& entry) {
  if (!listing_on(listing)) return;
  const RegisterStateInformation& s = entry.state;
  print_title(listing, "State Information");
  print_signed("read size", REGISTER_STATE_INFORMATION_SIZE);
  print_float("center frequency", le_float(&s.center_frequency));
  print_float("EU scale factor 1", le_float(&s.eu_scale_factor_1));
  print_float("EU scale factor 2", le_float(&s.eu_scale_factor_2));
  print_i16("average number", &s.average_number);
  print_i16("delay 1", &s.delay_1);
  print_i16("delay 2", &s.delay_2);
  const struct {
    const char* label;
    RegisterBitField field;
  } fields[] = {
      {"span", STATE_SPAN},
      {"average type", STATE_AVERAGE_TYPE},
      {"range 1", STATE_RANGE_1},
      {"range 2", STATE_RANGE_2},
      {"window type", STATE_WINDOW_TYPE},
      {"coupling 1", STATE_COUPLING_1},
      {"coupling 2", STATE_COUPLING_2},
      {"overload 1", STATE_OVERLOAD_1},
      {"overload 2", STATE_OVERLOAD_2},
      {"unit 1", STATE_UNIT_1},
      {"unit 2", STATE_UNIT_2},
      {"filter on", STATE_FILTER_ON},
      {"block length", STATE_BLOCK_LENGTH},
      {"force length", STATE_FORCE_LENGTH},
      {"exp factor", STATE_EXP_FACTOR},
      {"weighting", STATE_WEIGHTING},
      {"zoom mode", STATE_ZOOM_MODE},
  };
  for (const auto& f : fields) print_unsigned(f.label, state_field(s, f.field));
}

void print_data_title(const RegisterListing& listing) {
  if (listing.show_data) print_title(listing, "Data Values");
}

void print_values(RegisterListing& listing, const float* values, size_t count, int values_per_point) {
  if (!listing.show_data || count == 0) return;
  // One line per point, "\t%14.6e\n" or "\t%14.6e %14.6e\n", a block of lines at a time.
  constexpr size_t kLinesPerBlock = RegisterListing::kLinesPerBlock;
  const size_t per_point = values_per_point == 2 ? 2 : 1;
  char* const text = listing.text;
  static_assert(sizeof listing.text == kLinesPerBlock * listing_line_size(2));
  char* end = text;
  size_t lines = 0;
  for (size_t i = 0; i + per_point <= count; i += per_point) {
    end = format_value_line(end, values + i, per_point);
    if (++lines == kLinesPerBlock) {
      write_listing(text, static_cast<size_t>(end - text));
      end = text;
      lines = 0;
    }
  }
  if (lines > 0) write_listing(text, static_cast<size_t>(end - text));
}

}  // namespace reg
