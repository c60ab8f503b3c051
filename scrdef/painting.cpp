/*
 * Carries out one painting command at a time on the shared item table. choose_item_type asks what
 * kind of item is meant and hands over to the matching operation, which reads the command letter
 * from the designer state. Additions, moves and changes of a field, prompt or special display
 * gather their answers in an EditBuffer and reach the table through make_item as the last step, so
 * an abandoned question leaves it untouched. Line shifts and deletion marks are written straight
 * into the item texts. After a change the changed flag is set and rows are redrawn from the table;
 * inquire_item only reads.
 */
#include "scrdef/painting.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "designer/designer.h"
#include "scrdef/design_items.h"
#include "terminal/field_input.h"
#include "terminal/keys.h"
#include "terminal/pick_choice.h"
#include "terminal/screen.h"
#include "platform/text.h"

namespace scr {

namespace {

constexpr int kF1 = 1;

// Tells how the latest input ended, so it has to be asked right after the input call it concerns.
bool f1_pressed() { return dbs::fkey_table()[kF1].pressed; }

char command() { return dsg::designer_state().command; }

// Called only once the table has really been altered; the early returns before it leave the flag
// as it was.
void changed() { dsg::designer_state().changed = true; }

// Also cuts: a string longer than the width loses its end.
std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

using plat::rtrim;

// The live table, not a copy. make_item can append to it or, when numbers are dealt afresh, drop
// entries, so don't hold a reference or index into it across that call.
std::vector<std::string>& items() { return screen_design().items; }

// Reads a number of up to `width` digits at (row, col), the current value shown and kept
// on ENTER; -1 after F1.
int read_number(int row, int col, int width, int current) {
  // The buffer's length sets the input width: with width 3, a current value of 7 is shown as "
  // 7", and 0 as three blanks.
  char buf[16];
  if (current > 0) {
    std::snprintf(buf, sizeof buf, "%*d", width, current);
  } else {
    std::snprintf(buf, sizeof buf, "%*s", width, "");
  }
  dbs::fkey_bind_abandon(kF1);
  dbs::field_input(row, col, buf, dbs::kFieldNumeric | dbs::kFieldShow | dbs::kFieldRestore);
  if (f1_pressed()) return -1;
  // A field left blank gives 0, so callers that test for a value below 1 treat blank, zero and F1
  // alike.
  return std::atoi(buf);
}

// Reads one upper-case character at (row, col) with `current` shown; 0 after F1.
char read_letter(int row, int col, char current) {
  // The current letter is preset, so ENTER alone returns it; callers compare with 'Y' and take any
  // other letter as no.
  char buf[2] = {current, '\0'};
  dbs::fkey_bind_abandon(kF1);
  dbs::field_input(row, col, buf,
                   dbs::kFieldSingle | dbs::kFieldUpper | dbs::kFieldShow | dbs::kFieldRestore);
  if (f1_pressed()) return 0;
  return buf[0];
}

// Edits a prompt text in place at (row, col), the current text shown and kept on ENTER;
// false after F1. The field is cut at the right edge of the screen.
bool edit_prompt_text(int row, int col, std::string& text) {
  dsg::prompt_row23(25, "Enter the text for the prompt");
  // Columns are 1-based, so 81 - col characters remain: column 59 still gives the full 22, column
  // 70 only 11. A longer existing text is cut to that width before editing.
  const int width = std::min(kItemTextWidth, kColumns + 1 - col);
  if (width < 1) return false;
  std::string buf = padded(text, static_cast<size_t>(width));
  dbs::fkey_bind_abandon(kF1);
  dbs::field_input(row, col, buf.data(), dbs::kFieldShow | dbs::kFieldRestore);
  if (f1_pressed()) return false;
  // Trailing blanks are padding, not text; a field wiped clean comes back as an empty string,
  // which callers test for.
  text = rtrim(buf.c_str());
  return true;
}

// On false the callers return at once, and they call this only while the table is still unchanged.
bool choose(dsg::Position& p, const dsg::Position* from = nullptr) {
  return dsg::choose_position(p, from);
}

// Repaints the rows between the lowest and highest of the given rows (0 = none).
void repaint_touched(std::initializer_list<int> rows) {
  // Start values outside the layout let the first real row set both ends: rows 5, 0, 12, 5 repaint
  // 5 to 12, and all zeros repaint nothing.
  int lo = 99, hi = 0;
  for (int r : rows) {
    if (r <= 0) continue;
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  if (hi > 0) repaint_rows(lo, hi);
}

// ---- Field ----

void field_operation() {
  // For Add, index stays -1, which make_item takes as a request for a new item; the other commands
  // work on the entry found under the cursor.
  const char cmd = command();
  dsg::prompt_row23(30, "Move cursor to field");
  dsg::Position at;
  if (!choose(at)) return;

  int index = -1;
  EditBuffer b;
  if (cmd == 'A') {
    b.kind = kKindEntry;
    b.field_row = at.row;
    b.field_col = at.col;
  } else {
    index = find_item(at.row, at.col);
    if (index < 0) return;
    if (!is_field(items()[static_cast<size_t>(index)])) {
      dsg::flash(23, 27, "You must move onto a field");
      return;
    }
    b = buffer_from_item(index);
  }
  // Kept before the buffer is edited, because the old places must be redrawn too or the moved
  // field and prompt would stay visible there.
  const int old_field_row = b.field_row, old_prompt_row = b.prompt_row;

  if (cmd == 'D') {
    // Field and prompt are separate entries of one record, so both are marked; a prompt left live
    // would still be painted without its field.
    set_item_kind(items()[static_cast<size_t>(index)], kKindDeleted);
    set_item_kind(items()[static_cast<size_t>(index) + 1], kKindDeleted);
    changed();
    repaint_rows(old_field_row, old_field_row);
    if (old_prompt_row != old_field_row) repaint_rows(old_prompt_row, old_prompt_row);
    return;
  }

  // A field without any prompt also carries the override marker, with row and column 0, so this
  // can be true while has_prompt is false.
  const bool had_override =
      index >= 0 && item_marker(items()[static_cast<size_t>(index) + 1]) == kMarkerOverride;
  bool has_prompt = b.prompt_row != 0 && b.prompt_col != 0;
  // Add always places a prompt, Move only one that exists; Change leaves it where it is unless an
  // automatic prompt has to come back.
  bool move_prompt = cmd == 'A' || (cmd == 'M' && has_prompt);
  bool override_prompt = false;

  if (cmd == 'M') {
    dsg::prompt_row23(24, "Now move to its new location ...");
    dsg::Position from{b.field_row, b.field_col};
    if (!choose(at, &from)) return;
    b.field_row = at.row;
    b.field_col = at.col;
  }

  if (cmd == 'A' || cmd == 'C') {
    dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
    dbs::show_text(23, 8, "Field Index:");
    dbs::show_text(23, 28, "Display Only?");
    dbs::show_text(23, 47, "Override Prompt?");
    const char display = b.kind == kKindDisplay ? 'Y' : 'N';
    const char over = cmd == 'C' && had_override ? 'Y' : 'N';
    dbs::show_text(23, 42, std::string(1, display).c_str());
    dbs::show_text(23, 64, std::string(1, over).c_str());
    const int number = read_number(23, 21, 3, b.number);
    // F1, blank and zero all end here with the table unchanged, so no field is made without a
    // number.
    if (number < 1) return;
    b.number = number;
    const char d = read_letter(23, 42, display);
    if (d == 0) return;
    b.kind = d == 'Y' ? kKindDisplay : kKindEntry;
    const char o = read_letter(23, 64, over);
    if (o == 0) return;
    override_prompt = o == 'Y';
    // Empty override text is what makes the prompt automatic, so answering N to an overridden
    // prompt has to clear it.
    if (cmd == 'C' && had_override && !override_prompt) {
      b.text.clear();
      if (!has_prompt) {
        // The automatic prompt comes back: placed from the field's position by a move.
        b.prompt_row = b.field_row;
        b.prompt_col = b.field_col;
        has_prompt = true;
        move_prompt = true;
      }
    }
  }

  if (move_prompt) {
    dsg::prompt_row23(24, "Move to field's new prompt location");
    dsg::Position from = cmd == 'A' ? dsg::Position{b.field_row, b.field_col}
                                    : dsg::Position{b.prompt_row, std::max(1, b.prompt_col)};
    if (!choose(at, &from)) return;
    b.prompt_row = at.row;
    b.prompt_col = at.col;
  }

  // A changed field that has no prompt keeps none: with no position there is nowhere to edit a
  // text. A text left blank means an automatic prompt.
  if (override_prompt && (cmd == 'A' || has_prompt)) {
    if (!edit_prompt_text(b.prompt_row, b.prompt_col, b.text)) return;
  }

  // On failure make_item has shown its message and left the table alone, so neither the flag nor
  // the screen is touched.
  if (make_item(index, b) < 0) return;
  changed();
  repaint_touched({old_field_row, old_prompt_row, b.field_row, b.prompt_row});
}

// ---- Prompt ----

void prompt_operation() {
  const char cmd = command();
  dsg::prompt_row23(30, "Move cursor to prompt");
  dsg::Position at;
  if (!choose(at)) return;

  int index = -1;
  EditBuffer b;
  if (cmd == 'A') {
    b.kind = kKindPrompt;
    b.prompt_row = at.row;
    b.prompt_col = at.col;
  } else {
    index = find_item(at.row, at.col);
    if (index < 0) return;
    if (item_kind(items()[static_cast<size_t>(index)]) != kKindPrompt) {
      dsg::flash(23, 32, "You must move onto a prompt");
      return;
    }
  }
  const bool field_prompt = index >= 0 && is_field_prompt(items()[static_cast<size_t>(index)]);
  // A field's prompt is edited through its field's entries.
  const int target = field_prompt ? index - 1 : index;
  // For a field's prompt the buffer holds the whole field, so writing it back keeps the field's
  // number, kind and position.
  if (index >= 0) b = buffer_from_item(target);
  const int old_row = b.prompt_row;

  if (cmd == 'D') {
    if (field_prompt) {
      // The entry itself must stay, since a field entry is always followed by its prompt; position
      // 0,0 records that there is none.
      b.prompt_row = 0;
      b.prompt_col = 0;
      b.text.clear();
      if (make_item(target, b) < 0) return;
    } else {
      set_item_kind(items()[static_cast<size_t>(index)], kKindDeleted);
    }
    changed();
    repaint_rows(old_row, old_row);
    return;
  }

  if (cmd == 'M') {
    dsg::prompt_row23(25, "Now move to new location ...");
    dsg::Position from{b.prompt_row, b.prompt_col};
    if (!choose(at, &from)) return;
    b.prompt_row = at.row;
    b.prompt_col = at.col;
  }

  if (cmd == 'A' || cmd == 'C') {
    // What the prompt shows now: for an automatic field prompt the dictionary's text.
    std::string text = index >= 0 ? item_text(items()[static_cast<size_t>(index)]) : "";
    const std::string before = text;
    if (!edit_prompt_text(b.prompt_row, b.prompt_col, text)) return;
    // An empty free prompt would cover no column, so the cursor could never find it again.
    if (cmd == 'A' && text.empty()) return;
    if (field_prompt) {
      // A new text turns an automatic prompt into an override; the same text keeps it.
      const bool automatic =
          item_marker(items()[static_cast<size_t>(index)]) == kMarkerAutomatic;
      // b.text is still blank for an automatic prompt, so leaving the shown text alone keeps it
      // tied to the dictionary. Changing "Name" to "Client" stores "Client" as override text, and
      // wiping the text returns the prompt to automatic.
      if (!automatic || text != before) b.text = text;
      if (text.empty()) b.text.clear();
    } else {
      b.text = text;
    }
  }

  if (make_item(target, b) < 0) return;
  changed();
  repaint_touched({old_row, b.prompt_row});
}

// ---- Line ----

void line_operation() {
  const char cmd = command();
  dsg::prompt_row23(31, "Move cursor to line");
  dsg::Position at;
  if (!choose(at)) return;
  const int row = at.row;
  std::vector<std::string>& table = items();

  if (cmd == 'D') {
    // The question is asked only when something would be lost; an empty line is removed at once.
    // Any answer but Y, F1 included, cancels before an item is altered.
    bool occupied = false;
    for (const std::string& item : table) {
      if (is_live(item) && item_row(item) == row && (item_col(item) > 0 || !is_field_prompt(item)))
        occupied = true;
    }
    if (occupied &&
        dsg::ask(23, 17, "There are items on this line; okay to delete them? ") != 'Y') {
      return;
    }
    // Runs by index because a field also needs the entry after it.
    for (size_t i = 0; i < table.size(); ++i) {
      std::string& item = table[i];
      if (!is_live(item)) continue;
      const int r = item_row(item);
      if (r == row) {
        if (is_field(item)) {
          // The field goes, and its prompt with it: they are one record.
          set_item_kind(item, kKindDeleted);
          set_item_kind(table[i + 1], kKindDeleted);
          ++i;
        } else if (is_field_prompt(item)) {
          // Only the prompt is on this row: its field keeps no prompt.
          item = prompt_item(item_sequence(item), kMarkerOverride, 0, 0, "");
        } else {
          set_item_kind(item, kKindDeleted);
        }
      } else if (r > row) {
        set_item_position(item, r - 1, item_col(item));
      }
    }
  } else {
    for (std::string& item : table) {
      if (!is_live(item)) continue;
      // An item already pushed off the layout stays just below it: its row keeps two
      // digits however many lines are inserted, and the save drops it.
      const int r = item_row(item);
      if (r >= row && r <= kLastLayoutRow) set_item_position(item, r + 1, item_col(item));
    }
  }
  changed();
  repaint_rows(row, kLastLayoutRow);
}

// ---- Special display ----

void special_operation() {
  const char cmd = command();
  dsg::prompt_row23(23, "Move cursor to special display");
  dsg::Position at;
  if (!choose(at)) return;

  int index = -1;
  EditBuffer b;
  if (cmd == 'A') {
    b.kind = kKindSpecial;
    // A special display has no field position; its place travels in the prompt row and column of
    // the buffer.
    b.prompt_row = at.row;
    b.prompt_col = 1;
  } else {
    index = find_item(at.row, at.col);
    if (index < 0) return;
    if (item_kind(items()[static_cast<size_t>(index)]) != kKindSpecial) {
      dsg::flash(23, 22, "You must move onto a special display");
      return;
    }
    b = buffer_from_item(index);
  }

  if (cmd == 'D') {
    set_item_kind(items()[static_cast<size_t>(index)], kKindDeleted);
    changed();
    // The whole layout is redrawn, since a special display also decides how row 2 looks.
    repaint_rows(1, kLastLayoutRow);
    return;
  }
  if (cmd == 'M') {
    dsg::prompt_row23(25, "Now move to new location ...");
    dsg::Position from{b.prompt_row, b.prompt_col};
    if (!choose(at, &from)) return;
    b.prompt_row = at.row;
    b.prompt_col = at.col;
  }
  if (cmd == 'A' || cmd == 'C') {
    dsg::prompt_row23(26, "Enter special display type ");
    const int type = read_number(23, 53, 3, b.number);
    if (type < 1) return;
    b.number = type;
  }
  if (make_item(index, b) < 0) return;
  changed();
  repaint_rows(1, kLastLayoutRow);
}

}  // namespace

void choose_item_type(int label_length) {
  static const char* const kLabels[] = {"Field", "Line", "Prompt", "Special"};
  const char cmd = command();
  // Line is offered only for Add and Delete, which is why line_operation can treat every command
  // other than D as an insert.
  const bool lines = cmd == 'A' || cmd == 'D';
  dsg::prompt_row23(30, "What type of item?");
  dbs::fkey_bind_abandon(kF1);
  char reply[2] = "";
  dbs::pick_choice(23, 49, reply, kLabels, "FLPS", lines ? "YYYY" : "YNYY");
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  // The empty reply must be stopped here: strchr finds the terminating zero at offset 4, one past
  // the last label.
  if (f1_pressed() || reply[0] == '\0') return;
  // The letters and kLabels must stay in the same order, as the offset of the letter picks the
  // label: 'P' is at 2, giving "Prompt".
  const char* const* label = kLabels + (std::strchr("FLPS", reply[0]) - "FLPS");
  dbs::show_text(1, label_length + 3, *label);
  switch (reply[0]) {
    case 'F':
      field_operation();
      break;
    case 'L':
      line_operation();
      break;
    case 'P':
      prompt_operation();
      break;
    case 'S':
      special_operation();
      break;
    default:
      break;
  }
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
}

void inquire_item() {
  dsg::prompt_row23(30, "Move cursor to item");
  dsg::Position at;
  if (!choose(at)) return;
  const int index = find_item(at.row, at.col);
  if (index < 0) return;
  const std::vector<std::string>& table = items();
  const std::string& item = table[static_cast<size_t>(index)];
  char text[64];
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  if (is_field(item)) {
    // Also shows Y for a field without a prompt, whose prompt entry carries the override marker.
    const bool over = item_marker(table[static_cast<size_t>(index) + 1]) == kMarkerOverride;
    dbs::show_text(23, 9, "Field Index:");
    std::snprintf(text, sizeof text, "%d", item_number(item));
    dbs::show_text(23, 22, text);
    dbs::show_text(23, 29, "Display Only:");
    dbs::show_text(23, 43, item_kind(item) == kKindDisplay ? "Y" : "N");
    dbs::show_text(23, 48, "Prompt overridden:");
    dbs::show_text(23, 68, over ? "Y" : "N");
  } else if (item_kind(item) == kKindSpecial) {
    std::snprintf(text, sizeof text, "Special Display type: %d", item_number(item));
    dbs::show_text(23, 28, text);
  } else if (is_field_prompt(item)) {
    dbs::show_text(23, 18, item_marker(item) == kMarkerOverride ? "Override" : "Automatic");
    std::snprintf(text, sizeof text, " prompt, associated with field # %d.",
                  item_number(table[static_cast<size_t>(index) - 1]));
    dbs::show_text(0, 0, text);
  } else {
    dbs::show_text(23, 22, "Prompt, not associated with a field.");
  }
  dbs::show_text(24, 23, "Tap ENTER when ready to continue. ");
  // Holds the description on screen until a key is tapped; the clear that follows would otherwise
  // wipe it at once.
  dbs::read_key();
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
}

}  // namespace scr
