// change_command: Change. The key entry (record_access.h) first; a record held by another
// user is refused (A008, or A015 on a privileged screen), a restricted one too (A010). The
// record is held while the user changes its fields and released on every way out.
//
// On a privileged screen (restricted-records flag 'Y') the user may retype the key and set
// the record's restriction code; a new key moves the record (old key deleted, record added
// under the new key) unless a record has that key already (A016). Every changed field of the
// screen's history list is logged in "A12B" (change_history.h) before the record is written;
// when the history counter is missing (S014) the record is not changed.
#pragma once

namespace dbrun {

inline constexpr const char* kChangeQuestion = "Really CHANGE this record? ";
inline constexpr const char* kChangedLine = "------> Record changed as requested <------";
inline constexpr const char* kNotChangedLine = "That record was NOT CHANGED, ";
inline constexpr const char* kRestrictionQuestion = "Enter desired Record Restriction Code ";

void change_command(const char* key_text);

}  // namespace dbrun
