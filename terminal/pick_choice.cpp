#include "terminal/pick_choice.h"

#include <cstring>
#include <vector>

#include "terminal/field_input.h"
#include "terminal/keys.h"
#include "terminal/screen.h"
#include "platform/video.h"
#include "platform/text.h"

namespace dbs {

namespace {

// Field editor flags for one key of the bar: single character, upper case, no echo, return
// at once, cut at the cursor.
constexpr int kChoiceKeyFlags =
    kFieldUpper | kFieldSingle | kFieldCut | kFieldNoEcho | kFieldAutoReturn;

struct Choice {
  int index;   // into labels and letters
  int column;  // 1-based start of the label on the bar
};

using plat::upper;

void draw_label(const Choice& c, const char* const* labels, bool current) {
  const int flags = screen().attr_flags;
  if (current) set_attr_flags(flags ^ kAttrReverse);
  show_text(kChoiceRow, c.column, labels[c.index]);
  if (current) set_attr_flags(flags);
}

}  // namespace

int pick_choice(int row, int col, char* reply, const char* const* labels, const char* letters,
                const char* enabled) {
  const int count = static_cast<int>(std::strlen(letters));
  const int enabled_len = static_cast<int>(std::strlen(enabled));
  std::vector<Choice> bar;
  int width = 0;
  for (int k = 0; k < count; ++k) {
    if (k >= enabled_len || enabled[k] != 'Y') continue;
    bar.push_back(Choice{k, width});
    width += static_cast<int>(std::strlen(labels[k])) + 1;
  }
  if (bar.empty() || width > kChoiceMaxWidth) return -1;

  // The reply cell: (row, col) when it is on the screen, else where the cursor is now.
  int reply_row = row;
  int reply_col = col;
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) {
    int r = 0, c = 0;
    plat::bios_get_cursor(r, c);
    reply_row = r + 1;
    reply_col = c + 1;
  }

  const int start = 40 - width / 2;
  for (Choice& c : bar) {
    c.column += start;
    draw_label(c, labels, false);
    show_text(0, 0, " ");
  }
  int cur = 0;
  draw_label(bar[cur], labels, true);

  const int nbar = static_cast<int>(bar.size());
  int result = 0;
  int chosen = -1;
  for (;;) {
    reply[0] = '\0';
    reply[1] = '\0';
    const int r = field_input(reply_row, reply_col, reply, kChoiceKeyFlags);
    const int key = static_cast<unsigned char>(reply[0]);
    if (r == -1 || key == kKeyEnter) {
      chosen = bar[cur].index;
      break;
    }
    if (key == 0) break;  // abandoned by a function key or the special key
    int next = cur;
    if (key == ' ' || key == kKeyRight) {
      next = (cur + 1) % nbar;
    } else if (key == kKeyLeft) {
      next = (cur + nbar - 1) % nbar;
    } else {
      int found = -1;
      for (const Choice& c : bar) {
        if (upper(static_cast<unsigned char>(letters[c.index])) == key) found = c.index;
      }
      if (found >= 0) {
        chosen = found;
        result = 1;
        break;
      }
    }
    if (next != cur) {
      draw_label(bar[cur], labels, false);
      cur = next;
      draw_label(bar[cur], labels, true);
    }
  }

  screen_control(kChoiceRow, 1, screen().attr_flags, kOpClearLine);
  reply[0] = '\0';
  if (chosen >= 0) {
    reply[0] = letters[chosen];
    reply[1] = '\0';
    show_text(reply_row, reply_col, reply);
  }
  return result;
}

}  // namespace dbs
