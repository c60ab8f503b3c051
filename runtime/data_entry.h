// data_entry: typing values into the field items of the loaded screen, and the steps that end
// or interrupt a command.
//
// The record being worked on is the block's record FieldList (sysfiles/dictionary.h); its field
// items are the 'V' and 'I' entries of the ScreenItem table (runtime_state.h). Field items are
// counted from 1 in table order; a range from..to names the items with those counts. Record
// commands use 1..key field count for the key and key field count + 1..item count for the
// rest, so the key fields must be the first field items of a screen.
//
// Field kinds (the FieldList kind letter, compared in upper case; lower case = the field runs
// an edit): I and L are shown and never typed into, K, D and U are typed into, any other kind
// is skipped. An 'I' item is shown and edited but never typed into.
//
// enter_fields in mode 'N' walks the range: defaults on the first reach of an I or K field
// during Add without kept data; input with the user's flag word | kFieldRestore; LF in the
// first position of a field makes the rest of the range shown and edited but not typed
// (skip-rest); after each field the edit runs (runtime/field_edits.h) and a message is shown
// unless the field's override flag is 'N'. The user's reply 'Y' accepts a refused value when
// the flag is not 'Y'; 'L' to E026 starts the lookup handler; anything else restores the old
// value and asks again. F1 steps back to the previous enterable field (or abandons the
// command at the first one), F2 abandons the command, F4 and F5 show the status screens and
// come back to the same field with its old value.
//
// Any other mode is the target-field entry: the user passes fields with ENTER and the first
// field into which something is typed takes the typed text and ends the entry; its field
// number is left in entry_state().chosen_field (unchanged when no field was typed into).
// Mode 'P' leaves out fields of kind L.
//
// Abandoning ends through fatal(kFatalBackToCommand) after end_of_command(); the typed values stay in the
// fields. A Change in progress keeps its record hold across F4 and F5 while they return to
// the field: only an abandon (or any other way out of the command) releases it.
#pragma once

#include <bitset>
#include <string>

#include "runtime/show_record.h"

namespace dbrun {

// The runtime's data-entry state; reset at the start of every enter_fields call except the
// chosen field, which the query commands reset themselves.
struct EntryState {
  int index = 0;          // ScreenItem index of the current item
  int count = 0;          // field-item count of the current item
  int furthest = 0;       // highest count reached in this call (defaults apply beyond it)
  bool skip_rest = false; // LF at a first position: the rest is not typed into
  char code[5] = {' ', ' ', ' ', ' ', '\0'};  // message code of the edit in progress
  std::string argument;   // its argument
  char reply = 0;         // the user's reply to that message (0 = none)
  int chosen_field = 0;   // target-field entry: field number that received a value
  std::string typed;      // target-field entry: the text typed into that field
  bool in_field_input = false;  // a status screen opened from a field returns to it
  // Fields whose text is in its stored form: read from the record, or accepted by its edit.
  // The date edit reads its own stored form (YYMMDD) as a typed MMDDYY date, so a date kept
  // unchanged in this form is not edited again (it would be refused or silently turned into
  // another date).
  std::bitset<1000> stored_form;
};

EntryState& entry_state();
void entry_state_reset();

// Lets the user type the field items counted from..to. mode 'N': normal entry; any other
// letter: target-field entry. Returns at the end of the range (or, in the target-field entry,
// at the first typed field); F2 and F1 at the first field leave through fatal(kFatalBackToCommand).
void enter_fields(int from, int to, char mode);

// F1 in a field: moves entry_state() to the previous enterable item of the range (kind K or D;
// in the lookup runtime any 'V' item), or abandons the command when there is none.
void step_back_field(int from);

// The F2 handler: unbinds F1, F2, F4, F5, runs end_of_command and ends through fatal(kFatalBackToCommand).
[[noreturn]] void abandon_command();
int abandon_command_key(int argument);

// Releases what the running command holds: the record hold of a Change without subcommand.
// Also installed for the status screens, which call it before they show themselves; called
// from inside a field it leaves the hold in place, since the screen returns to the field.
void end_of_command();

// Paints the screen again with every field item's text: normal video before the current item,
// reverse video from it on; then the command and subcommand letters at row 4, column 25.
// The lookup runtime paints and shows the record as show_record does. The entry position
// stays where it is.
void repaint_all();

// Row and column of a field item, and its field number (0 for other items).
struct FieldItem {
  char kind = ' ';
  int row = 0;
  int col = 0;
  int field = 0;
  char history = ' ';
  char override_flag = ' ';
  std::string default_value;
};
FieldItem parse_field_item(const char* item);

// The number of field items on the loaded screen.
int screen_field_items();

}  // namespace dbrun
