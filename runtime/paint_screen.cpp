/*
 * Draws the fixed parts of the loaded screen from the call block's title, the clock and the item
 * texts of the runtime state, which it only reads. The whole screen is cleared first, so nothing
 * drawn before the call survives; the items then go down in table order, a later one over an
 * earlier one.
 */
#include "runtime/paint_screen.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sysfiles/call_block.h"
#include "terminal/screen.h"
#include "sysfiles/screen_format.h"
#include "platform/clock.h"
#include "runtime/runtime_state.h"

namespace dbrun {

namespace {

// Parses the row and column of an item ("K" row "%02d" column "%03d").
void item_position(const char* item, int& row, int& col) {
  // The digits sit at fixed places: "P05012Name" gives row 5 and column 12, and the text starts at
  // offset 6.
  row = (item[1] - '0') * 10 + (item[2] - '0');
  col = std::atoi(std::string(item + 3, 3).c_str());
}

void reverse_row(int row) {
  dbs::screen_control(row, 1, dbs::kAttrReverse, dbs::kOpClearLine);
  dbs::set_attr_flags(0);
}

void double_line(int row) {
  static const std::string line(dbs::kScreenCols, static_cast<char>(205));
  dbs::screen_control(row, 1, 0, dbs::kOpClearLine);
  dbs::show_text(row, 1, line.c_str());
}

}  // namespace

void paint_screen() {
  const RuntimeState& rt = runtime_state();
  std::string title = dbs::cb_title();
  while (!title.empty() && title.back() == ' ') title.pop_back();
  dbs::screen_control(1, 1, 0, dbs::kOpClearScreen);
  // A title of 11 characters starts at column 34; one of 80 gives 0 and is moved to column 1.
  int col = 40 - (static_cast<int>(title.size()) + 1) / 2;
  dbs::show_text(1, col < 1 ? 1 : col, title.c_str());

  plat::DosDateTime now = plat::clock_now();
  char time_text[16];
  std::snprintf(time_text, sizeof time_text, "%2d:%02d:%02d", now.hour, now.minute, now.second);
  dbs::show_text(1, 72, time_text);
  dbs::show_text(4, 2, kCommandLineText);

  bool drew_double = false;
  for (int i = 0; i < rt.item_count; ++i) {
    const char* item = rt.items[i];
    int row = 0, c = 0;
    item_position(item, row, c);
    if (item[0] == 'P') {
      dbs::show_text(row, c, item + 6);
    } else if (item[0] == 'S') {
      // For an S item the type number stands where a prompt has its text.
      int type = std::atoi(item + 6);
      if (type == dbs::kSfSpecialBar) {
        reverse_row(row);
      } else if (type == dbs::kSfSpecialDoubleLine) {
        double_line(row);
        double_line(2);
        drew_double = true;
      }
    }
  }
  if (!drew_double) reverse_row(2);
}

}  // namespace dbrun
