// mass_operation: what mass change and mass delete share. Both are the query forms of Change
// and Delete, offered only on screens that see every record, so the scan's selection is the
// whole of what they act on.
//
// Before the scan: the blinking "Starting MASS ..." line, then the view-each question (Y
// pre-filled, ENTER keeps it). F1 and F2 still cancel there, before any record is touched.
// During the scan: the banner with the running count at (24, 55); with view-each Y every
// selected record is shown and confirmed first, and F10 at the confirmation ends the scan as
// interrupted (what was done stays done and counted).
//
// Another user may change or delete a record between the scan's read and the write (above
// all while the user looks at it). The write is made only on the record as it is stored:
// the file layer compares the two in the same step as the write. A record changed meanwhile
// is taken afresh: read into the fields, judged by the criteria again (and shown and
// confirmed again with view-each), and changed or deleted as it now stands, or left alone
// and not counted when it no longer meets them. A deleted record, or one another user holds
// (in the middle of a change of its own), is left alone and not counted.
#pragma once

#include <string>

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

// The record as the fields hold it: the characters a write of it would store, without the
// line end. Taken when the scan hands the record over, it is what a checked write of the
// file layer (storage/ixfile.h) compares with the record as stored when the write comes.
std::string record_image();

// A routine run just before each record of a mass change or mass delete is checked against
// the file and written, with the key of the record as the command read it. None by default;
// a test program installs one to play another user who changes the record at that moment.
using MassWriteHook = void (*)(const char* key);
void set_mass_write_hook(MassWriteHook hook);
void run_mass_write_hook(const std::string& key);

// The closing line: `label` followed by the count at (23, 25).
void show_mass_summary(const char* label);

}  // namespace dbrun
