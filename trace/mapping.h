// What a trace becomes in the NQX file: the records that describe it, built in
// host order from the source records, and each value scaled as it is copied.
#pragma once

#include <cstdint>

#include "nqx/records.h"
#include "trace/state.h"
#include "trace/values.h"

namespace trace {

// Each builder clears the record, gives it its defaults and sets what the
// trace decides.
void build_file_header(const TraceSource& source, nqx::NqxFileHeader* header);
void build_meas_header(const TraceSource& source, nqx::NqxMeasHeader* header);
// Also decides scaling->square_values.
void build_data_header(const TraceSource& source, nqx::NqxDataHeader* header, TraceScaling* scaling);
void build_vector_header(const TraceSource& source, nqx::NqxVectorHeader* header);
// For source channel header `index`; also sets scaling->window_factor.
void build_channel_header(const TraceSource& source, int index, nqx::NqxChannelHeader* header, TraceScaling* scaling);
void build_y_data_head(const TraceSource& source, nqx::NqxRecordHeader* head);

// The factor applied to every value, once the channel headers are built.
double value_scale_of(const TraceSource& source, const TraceScaling& scaling);

// The floats written for the first `count` values of the block, as host-order bits.
void convert_trace_values(const TraceValueBlock& block, size_t count, const TraceScaling& scaling, uint32_t* bits);

}  // namespace trace
