// mass_change_command: Change with a subcommand. Every selected record gets the same new value
// in one field, each after a confirmation when the user asked to view each one.
//
// The new value is typed into the field it is for, padded with blanks to the field's width
// and passed through the field's edit; a refusal that the user does not override cancels the
// command before any record is touched. A record whose field already holds the new value is
// counted but not written. Only the record as it is stored is written (the file layer
// compares it with the record as read in the same step as the write): one that another user
// changed meanwhile is judged again as it now stands and changed from there; one that another
// user holds (in the middle of a change of its own) or deleted is left as it is and not
// counted (mass_operation.h). A field of the screen's history list gets one change-history
// record per record actually changed, written after the change, with the old text the
// change was made on.
//
// A key field (one of the fields the key is built from) moves the record in the index: its
// entry leaves the old key and takes the new one, and the record is rewritten in its place,
// in one step of the file layer (storage/ixfile.h, move_current_key). A new key that another
// record holds is refused with a note, the record keeping its old text and no history record
// written. A key-order scan goes on after the old key's place; a record it meets again at its
// new key is passed over, so each record is counted and changed at most once per command.
#pragma once

#include "runtime/seek.h"

namespace dbrun {

void prepare_mass_change();
ScanStep mass_change_record(const char* key_text);
void mass_change_summary();

void mass_change_command(const char* key_text);

}  // namespace dbrun
