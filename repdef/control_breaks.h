// control_breaks: the break levels of the report being edited: defining them (item type
// Breaks under Change), admitting total fields into a level, and the starting-row question
// asked for each level when the report is saved.
//
// Level n (1..3) owns layout section n + 2. Reducing the level count hides the higher
// levels without deleting their items or 'B' records; raising it again shows them.
#pragma once

#include "repdef/report_items.h"

namespace rep {

// Change / Breaks: asks the break field of each level ("END", a field number, or blank to
// end the levels) and sets the level count, new section lines and 'B' record numbers.
void define_breaks();

// Gives `total` (a 'T' item at its new position, its old slot already freed) a slot in the
// level of its line. Refusals are shown on row 23 and return false, `total` unchanged.
bool admit_total(Item& total);

// For the first item of each visible level (unless it is a copy-header special) asks the
// level's starting row, "NEXT" or a number, into report_design().starting_row. False when
// F1 abandoned the save.
bool ask_starting_rows();

}  // namespace rep
