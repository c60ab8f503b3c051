// mass_delete_command: Delete with a subcommand. Every selected record is deleted (its key
// leaves the index and the record is blanked), each after a confirmation when the user asked
// to view each one. A record another user holds is left as it is and not counted; the test
// and the delete are one step of the file layer. During a key-order scan the index is put
// back at the deleted key, so the scan goes on with the key after it.
#pragma once

#include "runtime/seek.h"

namespace dbrun {

void prepare_mass_delete();
ScanStep mass_delete_record(const char* key_text);
void mass_delete_summary();

void mass_delete_command(const char* key_text);

}  // namespace dbrun
