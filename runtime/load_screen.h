// load_screen: choosing and loading the screen format the user works with.
//
// The screen comes from the call block (selection mode 'Y', decided at the first call when
// the call block's screen name is not blank) or is typed by the user with its password
// (mode 'N'); in dbrun F5 at the name prompt steps through the block's screens instead.
// A loaded screen leaves behind the ScreenItem table, the history list and the screen
// settings (runtime_state.h), sets the report destination from the header digit (the screen
// when the digit is blank or the destination cannot be opened) and resets the keep-data
// flag to 'N'.
//
// Failures (each shown with its message on row 24): screen missing A021, wrong password A001,
// not a header A024, table full A019, more than ten history fields A040, no items A017, and
// in dbrun a screen that offers no command at all. In mode 'N' the user gets three attempts;
// a field missing from the dictionary (A023) ends at once, as does any failure in mode 'Y'.
// The end shows the access text, writes "NO SCREEN OK" into the call block and leaves
// through fatal(kFatalNoScreen). F1 at the name or password prompt, and a second call in mode 'Y', leave
// through fatal(kFatalLeaveScreen).
//
// Files: "A19B" and a second handle of "A13B" are open only while load_screen runs.
#pragma once

namespace dbrun {

// Returns only after a screen was loaded.
void load_screen();

// Number of 'V' and 'I' items of the loaded screen.
int field_item_count();

}  // namespace dbrun
