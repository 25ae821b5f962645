/*
 * Describes the six records of a trace file as data, so that one set of routines can read them
 * all. Each table lists a record's fields in stored order, and each layout at the end ties a table
 * to the record's name and size. In the text form the reader walks the table and takes one value
 * from the file per entry; in the binary form it reads the whole struct at once and uses the table
 * to turn the fields into host order. The tables are constant and hold no state of a run.
 */
#include "trace/records.h"

namespace trace {

using namespace nqx;

namespace {

// Shorthand that lives only as long as the tables. The label is more than a note: when a number
// cannot be read in the text form, the error line quotes it, as in no number for "# of Points".
#define TRACE_FIELD(Record, member, label) NQX_LABELLED_FIELD(Record, member, label)

// Bytes 2 and 3 of the file decide the form before this table is used, so in the binary form the
// encoding must lie at offset 2. This record has no type code; the reader checks the encoding
// (text form) and the file type instead. In the binary form the record length, added to position
// 0, gives the place of the next record.
const Field kFileHeaderFields[] = {
    TRACE_FIELD(TraceFileHeader, system_id, "System ID"),
    TRACE_FIELD(TraceFileHeader, file_encoding, "File Encoding"),
    TRACE_FIELD(TraceFileHeader, version_number_major, "Version Number (Major)"),
    TRACE_FIELD(TraceFileHeader, version_number_minor, "Version Number (Minor)"),
    TRACE_FIELD(TraceFileHeader, file_type, "File Type"),
    TRACE_FIELD(TraceFileHeader, record_length, "Record Length"),
};

// Entry order is file order in the text form: swapping two numeric entries raises no read error
// but puts each number in the other's member. The reader takes the number of channel headers from
// here, keeping the low 16 bits, so a stored 65538 counts as 2.
const Field kCompleteResultFields[] = {
    TRACE_FIELD(TraceCompleteResultRecord, record_type, "Record Type"),
    TRACE_FIELD(TraceCompleteResultRecord, record_length, "Record Length"),
    TRACE_FIELD(TraceCompleteResultRecord, total_records_referenced, "Total Records Referenced"),
    TRACE_FIELD(TraceCompleteResultRecord, num_of_vector_records, "# of Vector Records"),
    TRACE_FIELD(TraceCompleteResultRecord, num_of_meas_header_records, "# of Meas Header Records"),
    TRACE_FIELD(TraceCompleteResultRecord, num_of_chan_header_records, "# of Chan Header Records"),
    TRACE_FIELD(TraceCompleteResultRecord, num_of_disp_header_records, "# of Disp Header Records"),
};

// The data start offset must stay last: in the text form the reader notes the stream position
// right after this entry as the start of the values. To reach the next record it then skips one
// line feed for the rest of that line and one per value, so 1024 points of 2 values take 2049. An
// entry added behind it would swallow the first value.
const Field kVectorFields[] = {
    TRACE_FIELD(TraceVectorRecord, record_type, "Record Type"),
    TRACE_FIELD(TraceVectorRecord, record_length, "Record Length"),
    TRACE_FIELD(TraceVectorRecord, total_record_reference_count, "Total Record Reference Count"),
    TRACE_FIELD(TraceVectorRecord, num_of_points, "# of Points"),
    TRACE_FIELD(TraceVectorRecord, trace_label, "Trace Label"),
    TRACE_FIELD(TraceVectorRecord, num_of_x_axis_values_per_point, "# of X-Axis Values per Point"),
    TRACE_FIELD(TraceVectorRecord, x_axis_domain_label, "X-Axis Domain Label"),
    TRACE_FIELD(TraceVectorRecord, x_axis_unit_label, "X-Axis Unit Label"),
    TRACE_FIELD(TraceVectorRecord, x_axis_start_point, "X-Axis Start Point"),
    TRACE_FIELD(TraceVectorRecord, x_axis_increment_between_points, "X-Axis Increment Between Points"),
    TRACE_FIELD(TraceVectorRecord, num_of_y_axis_values_per_point, "# of Y-Axis Values per Point"),
    TRACE_FIELD(TraceVectorRecord, y_axis_domain_label, "Y-Axis Domain Label"),
    TRACE_FIELD(TraceVectorRecord, y_axis_unit_label, "Y-Axis Unit Label"),
    TRACE_FIELD(TraceVectorRecord, y_axis_start_point, "Y-Axis Start Point"),
    TRACE_FIELD(TraceVectorRecord, y_axis_increment_between_points, "Y-Axis Increment Between Points"),
    TRACE_FIELD(TraceVectorRecord, vector_data_format, "Vector Data Format"),
    TRACE_FIELD(TraceVectorRecord, data_start_offset, "Data Start Offset"),
};

// A member without an entry would stay zero in the text form, and its number would go to the next
// entry; in the binary form it would keep the file's byte order.
const Field kMeasurementFields[] = {
    TRACE_FIELD(TraceMeasurementHeader, record_type, "Record Type"),
    TRACE_FIELD(TraceMeasurementHeader, record_length, "Record Length"),
    TRACE_FIELD(TraceMeasurementHeader, total_record_reference_count, "Total Record Reference Count"),
    TRACE_FIELD(TraceMeasurementHeader, data_type, "Data Type"),
    TRACE_FIELD(TraceMeasurementHeader, x_axis_domain, "X-Axis Domain"),
    TRACE_FIELD(TraceMeasurementHeader, zoom_mode, "Zoom Mode"),
    TRACE_FIELD(TraceMeasurementHeader, center_frequency, "Center Frequency"),
    TRACE_FIELD(TraceMeasurementHeader, frequency_span, "Frequency Span"),
    TRACE_FIELD(TraceMeasurementHeader, start_frequency_time, "Start Frequency Time"),
    TRACE_FIELD(TraceMeasurementHeader, end_frequency_time, "End Frequency Time"),
    TRACE_FIELD(TraceMeasurementHeader, time_record_block_size, "Time Record Block Size"),
    TRACE_FIELD(TraceMeasurementHeader, num_of_first_point_with_valid_data, "# of First Point with Valid Data"),
    TRACE_FIELD(TraceMeasurementHeader, num_of_last_point_with_valid_data, "# of Last Point with Valid Data"),
    TRACE_FIELD(TraceMeasurementHeader, measurement_mode, "Measurement Mode"),
    TRACE_FIELD(TraceMeasurementHeader, time_stamp, "Time Stamp"),
    TRACE_FIELD(TraceMeasurementHeader, date_stamp, "Date Stamp"),
    TRACE_FIELD(TraceMeasurementHeader, averaging_type, "Averaging Type"),
    TRACE_FIELD(TraceMeasurementHeader, num_of_averages, "# of Averages"),
    TRACE_FIELD(TraceMeasurementHeader, averaging_state, "Averaging State"),
    TRACE_FIELD(TraceMeasurementHeader, exp_averaging_state, "Exp Averaging State"),
    TRACE_FIELD(TraceMeasurementHeader, num_of_channels, "# of Channels"),
    TRACE_FIELD(TraceMeasurementHeader, channel, "Channel"),
    TRACE_FIELD(TraceMeasurementHeader, frequency_pair_used, "Frequency Pair Used"),
    TRACE_FIELD(TraceMeasurementHeader, math_overflow_during_measurement, "Math Overflow During Measurement"),
    TRACE_FIELD(TraceMeasurementHeader, measurement_occurred_in_real_time, "Measurement Occurred in Real-Time"),
    TRACE_FIELD(TraceMeasurementHeader, data_before_fft, "Data Before FFT"),
    TRACE_FIELD(TraceMeasurementHeader, reference_impedance_for_dbm_units, "Reference Impedance for dBm Units"),
};

// Serves every channel header in turn, as many as the complete result record announces; with a
// count of 0 it is not used and the display header follows directly. Number and text entries may
// be mixed freely, since a text read first drops the rest of the current line and a number read
// skips the line feed left behind.
const Field kChannelFields[] = {
    TRACE_FIELD(TraceChannelHeader, record_type, "Record Type"),
    TRACE_FIELD(TraceChannelHeader, record_length, "Record Length"),
    TRACE_FIELD(TraceChannelHeader, total_record_reference_count, "Total Record Reference Count"),
    TRACE_FIELD(TraceChannelHeader, time_record_overlap_per_average, "Time Record Overlap per Average"),
    TRACE_FIELD(TraceChannelHeader, overloads_occurred, "Overloads Occurred"),
    TRACE_FIELD(TraceChannelHeader, input_coupling, "Input Coupling"),
    TRACE_FIELD(TraceChannelHeader, input_range, "Input Range"),
    TRACE_FIELD(TraceChannelHeader, windowing_function, "Windowing Function"),
    TRACE_FIELD(TraceChannelHeader, channel_name, "Channel Name"),
    TRACE_FIELD(TraceChannelHeader, force_exp_window_decay, "Force/Exp Window Decay"),
    TRACE_FIELD(TraceChannelHeader, force_window_width, "Force Window Width"),
    TRACE_FIELD(TraceChannelHeader, input_grounding, "Input Grounding"),
};

// The reserved entry holds a place in the text form: without it, the reference level tracking
// would receive the reserved number and each later field would be off by one.
const Field kDisplayFields[] = {
    TRACE_FIELD(TraceDisplayHeader, record_type, "Record Type"),
    TRACE_FIELD(TraceDisplayHeader, record_length, "Record Length"),
    TRACE_FIELD(TraceDisplayHeader, total_record_reference_count, "Total Record Reference Count"),
    TRACE_FIELD(TraceDisplayHeader, coordinate_type, "Coordinate Type"),
    TRACE_FIELD(TraceDisplayHeader, data_labeling, "Data Labeling"),
    TRACE_FIELD(TraceDisplayHeader, x_axis_scaling, "X-Axis Scaling"),
    TRACE_FIELD(TraceDisplayHeader, y_axis_eu_label, "Y-Axis EU Label"),
    TRACE_FIELD(TraceDisplayHeader, internal_to_eu_conversion_factor, "Internal to EU Conversion Factor"),
    TRACE_FIELD(TraceDisplayHeader, data_valid, "Data Valid"),
    TRACE_FIELD(TraceDisplayHeader, reserved, "Reserved"),
    TRACE_FIELD(TraceDisplayHeader, reference_level_tracking, "Reference Level Tracking"),
    TRACE_FIELD(TraceDisplayHeader, internal_units_label_y_axis_per_div, "Internal Units Label (Y-Axis per Div)"),
    TRACE_FIELD(TraceDisplayHeader, eu_label_y_axis_per_div, "EU Label (Y-Axis per Div)"),
    TRACE_FIELD(TraceDisplayHeader, internal_to_eu_conversion_factor_y_axis_per_div,
                "Internal to EU Conversion Factor (Y-Axis per Div)"),
    TRACE_FIELD(TraceDisplayHeader, y_axis_per_div_value, "Y-Axis per Div Value"),
    TRACE_FIELD(TraceDisplayHeader, internal_units_label_y_axis_per_ref, "Internal Units Label (Y-Axis per Ref)"),
    TRACE_FIELD(TraceDisplayHeader, eu_label_y_axis_per_ref, "EU Label (Y-Axis per Ref)"),
    TRACE_FIELD(TraceDisplayHeader, internal_to_eu_conversion_factor_y_axis_per_ref,
                "Internal to EU Conversion Factor (Y-Axis per Ref)"),
    TRACE_FIELD(TraceDisplayHeader, y_axis_top_value, "Y-Axis Top Value"),
    TRACE_FIELD(TraceDisplayHeader, y_axis_center_value, "Y-Axis Center Value"),
    TRACE_FIELD(TraceDisplayHeader, y_axis_bottom_value, "Y-Axis Bottom Value"),
};

#undef TRACE_FIELD

}  // namespace

// The size is the number of bytes read in one block in the binary form and cleared beforehand in
// the text form, so the struct must match the stored record byte for byte, with no padding of its
// own.
const RecordFields TRACE_FILE_HEADER_LAYOUT = {0, "File Header", sizeof(TraceFileHeader), kFileHeaderFields};
// Error lines put "a" or "the" before the name, so it carries no article.
const RecordFields TRACE_COMPLETE_RESULT_LAYOUT = {0, "Complete Result Record", sizeof(TraceCompleteResultRecord),
                                                   kCompleteResultFields};
// In the binary form the values start where this size ends: a record at 100 with a size of 150
// would have its values at 250, whatever its data start offset says.
const RecordFields TRACE_VECTOR_LAYOUT = {0, "Vector Record", sizeof(TraceVectorRecord), kVectorFields};
const RecordFields TRACE_MEASUREMENT_LAYOUT = {0, "Measurement Header Record", sizeof(TraceMeasurementHeader),
                                               kMeasurementFields};
// One name stands for all channel headers, so in an error line only the offset tells them apart.
const RecordFields TRACE_CHANNEL_LAYOUT = {0, "Channel Header Record", sizeof(TraceChannelHeader), kChannelFields};
// The last record read; the reader then seeks back to the values noted at the vector record.
const RecordFields TRACE_DISPLAY_LAYOUT = {0, "Display Header Record", sizeof(TraceDisplayHeader), kDisplayFields};

}  // namespace trace
