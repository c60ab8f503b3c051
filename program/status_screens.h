// status_screens: the two full screens a user calls up with a function key while the runtime
// waits for input: the user status screen (F4) and the field information screen (F5).
//
// Both are function-key handlers (field_input.h): bound as Call entries, they paint the whole
// screen, and end either by returning -1 (the field editor then abandons the input that was
// in progress) or through fatal(kFatalRedraw) so that the runtime repeats its command set-up and
// redraws, or fatal(kFatalBackToCommand) (back to the command line). Before painting, both call the
// runtime's end-of-command step when one is installed, so that the interrupted command
// releases what it holds.
//
// The user status screen shows date, time, block identification and the report destination,
// and lets the user change the destination (1..5, opened at once through open_print_dest;
// a destination that cannot be opened ends with fatal 5). On blocks whose template type is
// one of "12AB" (data-entry blocks) it also offers two preferences: keep data on screen
// after a command, and jump to the next field when a field is full.
//
// The field information screen shows the dictionary's help texts for the field under the
// cursor (status_screen_state().field_code / field_number).
//
// State: StatusScreenState, one per program (status_screen_state()); the runtime fills it at
// start-up and reads the preferences back from it. The handlers save and restore the
// function-key entries 0, F1, F2, F4 and F5 around their own bindings.
#pragma once

#include <string>

namespace dbs {

// Bit of the field-entry flag word: field_input returns as soon as a field is full.
inline constexpr int kAutoJumpFlag = 0x02;

// Template types of data-entry blocks, for which the two preferences are offered.
inline constexpr const char* kDataEntryTemplateTypes = "12AB";

struct StatusScreenState {
  char template_type = ' ';    // block template type character
  std::string block_id_text;   // shown as the block identifier ("CUST1  *")
  char keep_data = 'N';        // Y = keep the record on screen after a command
  int field_flags = 0;         // field-entry flag word; kAutoJumpFlag is the auto-jump bit
  std::string field_code;      // file code of the field under the cursor (4 characters)
  int field_number = 0;        // its 1-based field number
  void (*end_of_command)() = nullptr;  // the runtime's release of an interrupted command
};

StatusScreenState& status_screen_state();
void status_screen_state_reset();

// True when the template type offers the preferences.
bool offers_preferences(char template_type);

// The user status screen. Returns -1 and sets F4's pressed flag, or ends with fatal(kFatalRedraw)
// (no preferences offered, or entry 0 bound to Backspace, as at the command prompt), or
// fatal(kFatalPrint) when the chosen destination cannot be opened.
int user_status_screen(int argument);

// The field information screen. Returns -1 and sets F5's pressed flag, or ends with
// fatal(kFatalRedraw) on a block without preferences; a field without a dictionary record shows
// message A023 and ends with fatal(kFatalBackToCommand). Opens the dictionary A13B for the read and
// closes it again.
int field_info_screen(int argument);

}  // namespace dbs
