// screen_store: the screen designer's side of the screen format file: finding a screen by
// block ID, name and password, turning its records into the item table, and the Save
// command's own dialogue (the optional renumbering into row and column order, then the
// write, record by record, through sysfiles/screen_format.h).
//
// Numbering: the highest sequence number read becomes both the highest stored and the last
// sequence (0 for a screen with only its header). Items numbered up to the highest stored
// one may have a record; a save deletes the records of numbers no live item carries any
// more and afterwards the highest stored number is the last sequence.
#pragma once

#include "designer/designer.h"

namespace scr {

// Looks up the header of designer_state()'s block ID and name and compares the password
// (6 characters). On kFound the screen is kept for load_screen_items.
dsg::FormatLookup find_screen();

// Turns the screen found last into the item table. A field whose number the dictionary
// does not know shows A023 with the dictionary key and fails the load; so does a screen
// with more entries than the table holds (A019).
bool load_screen_items();

// Renumbers the fields into row and column order: the fields' own numbers, sorted, are
// dealt to the fields sorted by row and then column; each prompt follows its field. Free
// prompts and special displays keep their numbers.
void sort_fields_by_position();

// The Save command after the shell's name step: the sort question, "Screen is being saved
// ...", the write, "Screen saved successfully". False when F1 abandoned the save.
bool save_screen();

}  // namespace scr
