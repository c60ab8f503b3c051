// pick_choice: the one-line choice bar of the command menus.
//
// The enabled labels are written side by side on row 24, each followed by one blank, the bar
// centred at column 40 - width / 2; the current choice is shown with the reverse flag
// toggled. Keys are read one at a time with the field editor at (row, col) (single
// character, upper case, no echo, return at once):
//   ENTER            accepts the current choice
//   blank, Right     next enabled label, wrapping to the first
//   Left             previous enabled label, wrapping to the last
//   a choice letter  accepts that label when it is enabled; letters of disabled labels and
//                    every other key are ignored
//   an abandoning function key (or the special key) ends with no choice
// At the end row 24 is cleared and the chosen letter is written at (row, col) and left in
// reply; after an abandon reply is empty (callers test the key's `pressed` flag).
#pragma once

namespace dbs {

// The bar's row.
inline constexpr int kChoiceRow = 24;
// The widest bar that fits.
inline constexpr int kChoiceMaxWidth = 79;

// Returns 0 when the highlighted choice was accepted with ENTER (and after an abandon, with
// reply empty), 1 when a choice was made by typing its letter, and -1 without showing
// anything when no label is enabled or the bar would be wider than 79 columns.
// labels has one entry per character of letters; enabled[k] is 'Y' when label k is offered
// (a missing or other character means not offered).
// REQUIRES: reply has room for 2 characters.
int pick_choice(int row, int col, char* reply, const char* const* labels, const char* letters,
                const char* enabled);

}  // namespace dbs
