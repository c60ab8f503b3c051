// record_commands: the single-record commands Add, Change, Delete and Inquire.
//
// Each starts with the key entry: the user types the key fields (items 1..key field count,
// data_entry.h), the composite-key builder runs when the block has one, and the record is
// read by key from the block's data file into the record FieldList.
//
// Access: a record is restricted for this user when its restriction code is nonzero, differs
// from the user's code and the screen's restricted-records flag is not 'Y'; restricted
// records are refused (A010) and skipped while browsing. A record whose hold flag is not 'Y'
// is being changed or deleted by another user: Add's viewing, Change and Delete refuse it
// (A008, or A015 for a Change on a privileged screen); Inquire shows it after A007.
//
// Holds: Change and Delete mark their record held ('N' at its first byte in the file) from
// the read until the command ends, and release it on every way out: the answer to the
// confirmation, every refusal after the hold, an abandon (F2, F1 at the first field), any
// other way through the restart point, and an orderly end of the program (hang-up, SIGTERM,
// exhausted key script) while the hold is taken.
//
// Change on a privileged screen (restricted-records flag 'Y') lets the user retype the key
// and set the record's restriction code; a new key moves the record (old key deleted, record
// added under the new key) unless a record has that key already (A016). Every changed field
// of the screen's history list is logged in "A12B" (change_history.h) before the record is
// written; when the history counter is missing (S014) the record is not changed.
//
// Counters of added, changed and deleted records are exit_state()'s (program/program_exit.h).
#pragma once

namespace dbrun {

inline constexpr const char* kAddQuestion = "Really ADD this record? ";
inline constexpr const char* kChangeQuestion = "Really CHANGE this record? ";
inline constexpr const char* kDeleteQuestion = "Really DELETE this record? ";
inline constexpr const char* kAddedLine = "------> Record added as requested <-------";
inline constexpr const char* kChangedLine = "------> Record changed as requested <------";
inline constexpr const char* kDeletedLine = "------> Record deleted as requested <------";
inline constexpr const char* kNotChangedLine = "That record was NOT CHANGED, ";
inline constexpr const char* kNotDeletedLine = "That record was NOT DELETED, ";
inline constexpr const char* kViewingLine = "Please tap ENTER when finished viewing record...";
inline constexpr const char* kRestrictionQuestion = "Enter desired Record Restriction Code ";
inline constexpr const char* kNotFoundQuestion = "Record not found. Want to see another record? ";
inline constexpr const char* kBrowseQuestion = "Which record do you wish to see next?";
inline constexpr const char* kBeginningLine = "You are now at the beginning of the file...";
inline constexpr const char* kEndLine = "You are now at the end of the file...";

void add_command(const char* key_text);
void change_command(const char* key_text);
void delete_command(const char* key_text);
void inquire_command(const char* key_text);

// True when the current record (record prefix of the FieldList) is restricted for this user
// on the loaded screen.
bool record_is_restricted();

}  // namespace dbrun
