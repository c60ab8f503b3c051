// add_command: Add. The key entry (record_access.h) first; when a record has that key the
// user may view it (I002), unless it is restricted (A010) or held by another user (A008).
// Otherwise the other fields are typed, and after the confirmation the record is added with
// the restriction code that new records get (the user's, or 0 when new records are not
// restricted).
#pragma once

namespace dbrun {

inline constexpr const char* kAddQuestion = "Really ADD this record? ";
inline constexpr const char* kAddedLine = "------> Record added as requested <-------";
inline constexpr const char* kViewingLine = "Please tap ENTER when finished viewing record...";

void add_command(const char* key_text);

}  // namespace dbrun
