// extract_command: eXtract, the query that copies the selected records into one of the
// port's subsets (the primary one from the data file or the secondary subset, the secondary
// one from the primary subset), to be searched again by later queries.
#pragma once

#include "runtime/seek.h"

namespace dbrun {

ScanStep extract_record_action(const char* key_text);

void extract_command(const char* key_text);

}  // namespace dbrun
