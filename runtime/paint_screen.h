// paint_screen: draws the loaded screen without field values.
//
// Row 1: the call block's title centred (column 40 - (length + 1) / 2) and the time of day at
// column 72 ("%2d:%02d:%02d"); row 4: "* COMMAND/SUBCOMMAND:" at column 2; then the items in
// table order: prompts, bars (special type 1: the row cleared in reverse video) and double
// lines (type 2: 80 characters 205 on the row, and also on row 2). Without a double line,
// row 2 becomes a reverse-video bar under the title.
#pragma once

namespace dbrun {

inline constexpr const char* kCommandLineText = "* COMMAND/SUBCOMMAND:";

void paint_screen();

}  // namespace dbrun
