// mass_operation: what mass change and mass delete share. Both are the query forms of Change
// and Delete, offered only on screens that see every record, so the scan's selection is the
// whole of what they act on.
//
// Before the scan: the blinking "Starting MASS ..." line, then the view-each question (Y
// pre-filled, ENTER keeps it). F1 and F2 still cancel there, before any record is touched.
// During the scan: the banner with the running count at (24, 55); with view-each Y every
// selected record is shown and confirmed first, and F10 at the confirmation ends the scan as
// interrupted (what was done stays done and counted).
#pragma once

#include <functional>

#include "storage/ixfile.h"

namespace dbrun {

// "Starting MASS <what> -- Tap F1 to abort now" (what: "CHANGE" or "DELETE") and the
// view-each question ending in `verb` ("change? ", "delete? "). Returns 'Y' or 'N'.
char ask_mass_start(const char* what, const char* verb);

// The banner instead of the seek's progress line: `label` at (24, 25), count at (24, 55).
void show_mass_banner(const char* label);
void show_mass_count();

// With view-each Y: the record shown and "Really <verb> this record? " asked until Y or N.
// Returns 'Y', 'N', or 0 when F10 was pressed at the question.
char confirm_mass_record(const char* verb);

// Runs `write`, a write of the current record of `file`, unless another user holds that
// record (another program, or another open of the pair in this one, in the middle of its own
// change). The test and the write are one exclusive operation on the pair, and holds are
// taken only under that lock, so no hold can come between them. A held record is left as it
// is: its holder rewrites it from its own copy later, which would undo a change made now, and
// would bring a deleted record back without its index entry. Returns false when the record
// is held (nothing written).
bool write_unless_held(dbs::IxFile& file, const std::function<void()>& write);

// The closing line: `label` followed by the count at (23, 25).
void show_mass_summary(const char* label);

}  // namespace dbrun
