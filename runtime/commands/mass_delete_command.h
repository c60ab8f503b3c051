// mass_delete_command: Delete with a subcommand. Every selected record is deleted (its key
// leaves the index and the record is blanked), each after a confirmation when the user asked
// to view each one. Only the record as it is stored is deleted (the file layer compares it
// with the record as read in the same step as the delete): one that another user changed
// meanwhile is judged again as it now stands, one that another user holds or deleted is left
// alone and not counted (mass_operation.h). During a key-order scan the index is put back at
// the key the scan met the record at, so the scan goes on with the key after it.
#pragma once

#include "runtime/seek.h"

namespace dbrun {

void prepare_mass_delete();
ScanStep mass_delete_record(const char* key_text);
void mass_delete_summary();

void mass_delete_command(const char* key_text);

}  // namespace dbrun
