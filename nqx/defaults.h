// Default contents of each NQX record, in host order. Each caller clears the
// record to zero bytes first; the initialisers set every numeric field and
// copy the text defaults.
#pragma once

#include "nqx/records.h"

namespace nqx {

void init_file_header(NqxFileHeader* header);
void init_meas_header(NqxMeasHeader* header);
void init_data_header(NqxDataHeader* header);
void init_vector_header(NqxVectorHeader* header);
void init_channel_header(NqxChannelHeader* header);
void init_scan_header(NqxScanHeader* header);

}  // namespace nqx
