// delete_command: Delete. The key entry (record_access.h) first; a record held by another
// user (A008) or restricted (A010) is refused. The record is held while it is shown and the
// deletion confirmed, and released on every way out.
#pragma once

namespace dbrun {

inline constexpr const char* kDeleteQuestion = "Really DELETE this record? ";
inline constexpr const char* kDeletedLine = "------> Record deleted as requested <------";
inline constexpr const char* kNotDeletedLine = "That record was NOT DELETED, ";

void delete_command(const char* key_text);

}  // namespace dbrun
