// report_store: the report designer's side of the report format file: finding a report by
// block ID, name and password, the F5 list of a block's reports, turning a stored report
// into the item table and layout state, a new report's start, and the Save command's own
// steps (the starting-row questions, then the write through sysfiles/report_format.h, whose
// writer alone knows the stored line encoding).
//
// After a load or a save the table holds exactly the stored items with their stored sequence
// numbers, except the empty-line specials: the gaps between items are the empty lines, and a
// save makes those records again (reusing their numbers). The highest number read, of items,
// empty lines and 'B' records, is both the highest stored and the last sequence.
#pragma once

#include "designer/designer.h"

namespace rep {

// Looks up the header of designer_state()'s block ID and name and compares the password.
// On kFound the report is kept for load_report_items.
dsg::FormatLookup find_report();

// Turns the report found last into the item table. A field the dictionary does not know
// shows "A023" with the dictionary key and fails the load; so does a report with more
// items than the table holds ("A019").
bool load_report_items();

// A new report: form size 1 (80 columns), page length 66, one line per section, no levels.
void start_new_report();

// F5 at the load's name: from the typed name on, each report header of the block is offered
// as "Use Report NAME? "; 'Y' takes it (asking "Password: " when it has one).
bool browse_reports(char* name, char* password);

// The Save command after the shell's name step. False when F1 abandoned a starting-row
// question or the layout could not be stored (the reason shown on row 24).
bool save_report();

}  // namespace rep
