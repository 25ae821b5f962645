#include "register/records.h"

namespace reg {

using namespace nqx;

namespace {

// A field shown as its member's type says (an unsigned one unsigned), or in
// hexadecimal of its low 16 bits (the 32-bit words that the converter never
// interprets), under its own label.
#define SHOWN(Record, member, label) NQX_LABELLED_FIELD(Record, member, label)
#define LOW16(Record, member, label) NQX_SHOWN_FIELD(Record, member, label, FieldShow::low16_hex)
#define HEX(Record, member, label) NQX_SHOWN_FIELD(Record, member, label, FieldShow::hex)
#define GRAPH(member) SHOWN(RegisterGraphHeader, member, #member)
#define GRAPH_LOW16(member) LOW16(RegisterGraphHeader, member, #member)

// A bit field of the State Information, shifted down to bit 0.
constexpr Field state_bits(const char* label, RegisterBitField bits) {
  return {label,
          static_cast<uint16_t>(bits.word_offset),
          2,
          FieldKind::int16,
          1,
          {},
          label,
          FieldShow::unsigned_number,
          static_cast<uint8_t>(bits.shift),
          static_cast<uint8_t>(bits.width)};
}

// After the lines of the entry's name and its time and date.
const Field kFileHeaderFields[] = {
    SHOWN(RegisterFileHeader, header_size, "header size"),
    SHOWN(RegisterFileHeader, data_size, "data size"),
    HEX(RegisterFileHeader, machine_id, "machine ID"),
    SHOWN(RegisterFileHeader, version, "version"),
    HEX(RegisterFileHeader, graph_size, "graph size"),
};

// Every field but the four reserved bytes at the end.
const Field kGraphHeaderFields[] = {
    GRAPH(x),           GRAPH(y),          GRAPH(xsize),       GRAPH(ysize),         GRAPH(x_read),
    GRAPH(y_read),      GRAPH(index),      GRAPH(total),       GRAPH(viewstart),     GRAPH(viewend),
    GRAPH(data_length), GRAPH(cursor_pos), GRAPH(fill),        GRAPH(grid),          GRAPH(fundamental),
    GRAPH(prescale),    GRAPH(pre_sc),     GRAPH(max),         GRAPH(min),           GRAPH(min_real),
    GRAPH(max_real),    GRAPH(min_imag),   GRAPH(max_imag),    GRAPH_LOW16(round_tab), GRAPH_LOW16(boost_tab),
    GRAPH(boost_no),    GRAPH(bottom_boost), GRAPH_LOW16(real), GRAPH_LOW16(imag),   GRAPH_LOW16(ybuf),
    GRAPH(xf),          GRAPH(xo),         GRAPH(xunit),       GRAPH(yf),            GRAPH(yo),
    GRAPH(yunit),       GRAPH_LOW16(title), GRAPH(process),    HEX(RegisterGraphHeader, coordinate, "coordinate"),
    GRAPH_LOW16(connect_fn), GRAPH_LOW16(yreadfn), GRAPH_LOW16(xreadfn), GRAPH_LOW16(yscale_fn),
    GRAPH_LOW16(view_fn), GRAPH_LOW16(ylabel_fn), GRAPH_LOW16(prescale_fn),
};

// The three bit-field words are shown field by field; their top bit is reserved.
const Field kStateFields[] = {
    SHOWN(RegisterStateInformation, center_frequency, "center frequency"),
    SHOWN(RegisterStateInformation, eu_scale_factor_1, "EU scale factor 1"),
    SHOWN(RegisterStateInformation, eu_scale_factor_2, "EU scale factor 2"),
    SHOWN(RegisterStateInformation, average_number, "average number"),
    SHOWN(RegisterStateInformation, delay_1, "delay 1"),
    SHOWN(RegisterStateInformation, delay_2, "delay 2"),
    state_bits("span", STATE_SPAN),
    state_bits("average type", STATE_AVERAGE_TYPE),
    state_bits("range 1", STATE_RANGE_1),
    state_bits("range 2", STATE_RANGE_2),
    state_bits("window type", STATE_WINDOW_TYPE),
    state_bits("coupling 1", STATE_COUPLING_1),
    state_bits("coupling 2", STATE_COUPLING_2),
    state_bits("overload 1", STATE_OVERLOAD_1),
    state_bits("overload 2", STATE_OVERLOAD_2),
    state_bits("unit 1", STATE_UNIT_1),
    state_bits("unit 2", STATE_UNIT_2),
    state_bits("filter on", STATE_FILTER_ON),
    state_bits("block length", STATE_BLOCK_LENGTH),
    state_bits("force length", STATE_FORCE_LENGTH),
    state_bits("exp factor", STATE_EXP_FACTOR),
    state_bits("weighting", STATE_WEIGHTING),
    state_bits("zoom mode", STATE_ZOOM_MODE),
};

#undef GRAPH_LOW16
#undef GRAPH
#undef HEX
#undef LOW16
#undef SHOWN

}  // namespace

const RecordFields REGISTER_FILE_HEADER_FIELDS = {0, "File Header", REGISTER_FILE_HEADER_SIZE, kFileHeaderFields};
const RecordFields REGISTER_GRAPH_HEADER_FIELDS = {0, "Graph Header", REGISTER_GRAPH_HEADER_SIZE, kGraphHeaderFields};
const RecordFields REGISTER_STATE_FIELDS = {0, "State Information", REGISTER_STATE_INFORMATION_SIZE, kStateFields};

}  // namespace reg
