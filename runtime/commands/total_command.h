// total_command: Total, the query that counts the selected records. With the all-records
// subcommand '!' the scan unpacks only each record's prefix.
#pragma once

#include "runtime/seek.h"

namespace dbrun {

ScanStep total_record_action(const char* key_text);

void total_command(const char* key_text);

}  // namespace dbrun
