// show_command: Show, the query that displays every selected record in turn. With the
// keep-data preference N (the full runtime) a record is shown as soon as it is found and the
// prompt for it waits until the next one has been found, so the last record gets no prompt;
// with Y (always in the lookup runtime) each record is shown and then prompted for. S at the
// prompt stops the scan with the record left in the fields.
#pragma once

#include "runtime/seek.h"

namespace dbrun {

inline constexpr const char* kShowNextPrompt = "Tap ENTER to display next record, or 'S' to stop. ";
inline constexpr const char* kShowSeekingLine = "(Seek is in progress for next record...)";

// The per-record action; kStop after S.
ScanStep show_record_action(const char* key_text);

void show_command(const char* key_text);

}  // namespace dbrun
