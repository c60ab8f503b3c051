// inquire_command: Inquire. The key entry (record_access.h) first; a restricted record is
// refused (A010), a record held by another user is shown after A007. Then the user browses
// with Next and Previous in key order, skipping restricted records; at either end of the file
// the record on screen stays.
#pragma once

namespace dbrun {

inline constexpr const char* kNotFoundQuestion = "Record not found. Want to see another record? ";
inline constexpr const char* kBrowseQuestion = "Which record do you wish to see next?";
inline constexpr const char* kBeginningLine = "You are now at the beginning of the file...";
inline constexpr const char* kEndLine = "You are now at the end of the file...";

void inquire_command(const char* key_text);

}  // namespace dbrun
