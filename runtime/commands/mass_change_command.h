// mass_change_command: Change with a subcommand. Every selected record gets the same new value
// in one field, each after a confirmation when the user asked to view each one.
//
// The new value is typed into the field it is for, padded with blanks to the field's width
// and passed through the field's edit; a refusal that the user does not override cancels the
// command before any record is touched. A record whose field already holds the new value is
// counted but not written. A field of the screen's history list gets one change-history
// record per record actually changed.
//
// A key field is not offered yet: choosing one cancels the command with a note.
#pragma once

#include "runtime/seek.h"

namespace dbrun {

void prepare_mass_change();
ScanStep mass_change_record(const char* key_text);
void mass_change_summary();

void mass_change_command(const char* key_text);

}  // namespace dbrun
