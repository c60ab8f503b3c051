/*
 * Carries out the interactive edits of the layout: choose_item_type() reads an item type and hands
 * control to the matching operation, while inquire_item() only displays. An item operation asks
 * for a position, finds or starts an Item, edits that copy and writes it back with place() and
 * store_item(), so F1 before that step drops only the copy. Items, section starts and total slots
 * are shared through report_design(); the command, window origin and changed flag through
 * designer_state(). Totals need a fixed order: the old slot is freed before admit_total() is
 * asked, and taken back when it refuses.
 */
#include "repdef/report_painting.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "designer/designer.h"
#include "platform/text.h"
#include "repdef/control_breaks.h"
#include "repdef/report_items.h"
#include "sysfiles/messages.h"
#include "terminal/field_input.h"
#include "terminal/keys.h"
#include "terminal/pick_choice.h"
#include "terminal/screen.h"

namespace rep {

namespace {

constexpr int kF1 = 1;

// The flag belongs to the latest read, so the callers bind F1 just before a read and test it
// straight after, before any other input.
bool f1_pressed() { return dbs::fkey_table()[kF1].pressed; }
char command() { return dsg::designer_state().command; }
void changed() { dsg::designer_state().changed = true; }
std::vector<std::string>& items() { return report_design().items; }
Item item(int index) { return parse_item(items()[static_cast<size_t>(index)]); }
// Overwrites only character 4 of the text. A total's slot is not touched here, so a caller
// deleting a total has to free the slot itself.
void mark_deleted(int index) { items()[static_cast<size_t>(index)][3] = kKindDeleted; }

bool choose(dsg::Position& p, const dsg::Position* from = nullptr) {
  return dsg::choose_position(p, from);
}

// True when a new item can take a slot of the table; else "A019" is shown.
bool room_for_item() {
  // Counts live items rather than table entries, because store_item() can reuse deleted and
  // removed ones: 100 entries with 3 deleted still leave room.
  int live = 0;
  for (const std::string& t : items()) {
    if (is_live(t)) ++live;
  }
  if (live < kTableSize) return true;
  dbs::show_message("A019", "");
  return false;
}

// Inserts lines for a special display; false (after a note) when the layout is full.
bool make_room(int line, int n) {
  // A refused shift_lines() has changed nothing, so the caller can simply return without undoing
  // anything.
  if (shift_lines(line, n)) return true;
  dsg::flash(23, 25, "No room for more lines in the layout");
  return false;
}

// Reads a text of `width` characters at (row, col), current value shown and kept on ENTER;
// false after F1.
bool read_text(int row, int col, int width, std::string& text, int flags = 0) {
  // Editing happens in a padded copy, so after F1 the caller's text is still the old one. No width
  // is passed to field_input(); the blanks that fill the buffer to `width` have to stand for it.
  std::string buf = text;
  buf.resize(static_cast<size_t>(width), ' ');
  dbs::fkey_bind_abandon(kF1);
  dbs::field_input(row, col, buf.data(), dbs::kFieldShow | dbs::kFieldRestore | flags);
  if (f1_pressed()) return false;
  text = plat::rtrim(buf.c_str());
  return true;
}

// The screen position of a layout position inside the window.
void screen_position(int line, int col, int& row, int& screen_col) {
  const dsg::DesignerState& st = dsg::designer_state();
  row = kFirstWindowRow + line - st.top_line;
  screen_col = 1 + col - st.left_col;
}

// ---- Field ----

// The typed field number: "T" in front makes a total. False for anything else than a
// number (a total may also be 0, a count, or -1, a sub-break total).
bool parse_field_number(const std::string& typed, bool& total, int& number) {
  // "T 12" gives total 12 and "T-1" a sub-break total. A lone "T" fails because nothing follows
  // it, and "-1" without the T fails at the last test, since a plain field starts at 1.
  std::string t = plat::trim(typed);
  total = !t.empty() && t[0] == 'T';
  if (total) t = plat::trim(t.substr(1));
  if (t.empty()) return false;
  const bool negative = t[0] == '-';
  const std::string digits = negative ? t.substr(1) : t;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  number = std::atoi(t.c_str());
  if (number > dbs::kRfMaxFieldNumber) return false;
  return total ? number >= dbs::kRfSubBreakTotal : number >= 1;
}

// Handles fields and totals alike, with index -1 standing for an item not yet in the table. Delete
// and Move finish early; Add and Change share the number and format entry, after which the kind,
// width and slot are worked out again from what was typed.
void field_operation() {
  const char cmd = command();
  dsg::prompt_row23(30, "Move cursor to field");
  dsg::Position at;
  if (!choose(at)) return;

  int index = -1;
  Item it;
  Item old;
  if (cmd == 'A') {
    if (!room_for_item()) return;
    it.kind = 'V';
    it.line = at.row;
    it.column = at.col;
    // admit_total() gets the item before place() has run, so the section has to be right already;
    // slots are kept per break level.
    it.section = section_of_line(it.line);
  } else {
    index = find_item(at.row, at.col);
    if (index < 0) return;
    it = item(index);
    if (it.kind != 'V' && it.kind != 'O' && it.kind != 'T') {
      dsg::flash(23, 27, "You must move onto a field");
      return;
    }
  }
  // Keeps the item as it stands in the table. A total's slot must be freed or taken back with the
  // old section and slot number, which `it` may lose during a move.
  old = it;

  if (cmd == 'D') {
    if (it.kind == 'T') free_total_slot(it);
    mark_deleted(index);
    changed();
    paint_window();
    return;
  }

  if (cmd == 'M') {
    dsg::prompt_row23(24, "Move to its new location ...");
    dsg::Position from{it.line, it.column};
    if (!choose(at, &from)) return;
    it.line = at.row;
    it.column = at.col;
    it.section = section_of_line(it.line);
    if (it.kind == 'T') {
      // A total moved to another section may need a slot of another level. The old slot is
      // released first so that the item never holds two, and is taken back if the new place is
      // refused; the table text has not changed by then.
      free_total_slot(old);
      if (!admit_total(it)) {
        take_total_slot(old);
        return;
      }
    }
    place(it);
    store_item(index, it);
    changed();
    paint_window();
    return;
  }

  // Add, Change: the field number and the print format.
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  dbs::show_text(23, 20, "Field Index:");
  dbs::show_text(23, 40, "Format:");
  std::string number_text;
  // Rebuilds what the user would type, so the entry can be parsed the same way as for Add: total
  // 12 becomes "T12", right-aligned as " T12" in the four columns. For Add the field starts blank.
  if (cmd == 'C') number_text = (it.kind == 'T' ? "T" : "") + std::to_string(it.number);
  char shown[8];
  std::snprintf(shown, sizeof shown, "%4s", number_text.c_str());
  number_text = shown;
  if (!read_text(23, 33, 4, number_text, dbs::kFieldUpper)) return;
  bool total = false;
  int number = 0;
  if (!parse_field_number(number_text, total, number)) return;
  std::string format = it.text;
  if (!read_text(23, 48, dbs::kRfMaxFieldFormat, format)) return;

  Item made = it;
  made.number = number;
  // A total's format field is shorter than a field's, so a longer entry is cut to
  // kRfMaxTotalFormat before the item is made.
  made.text = total ? format.substr(0, dbs::kRfMaxTotalFormat) : format;
  if (total) {
    made.kind = 'T';
    made.width = kTotalWidth;
    // On Change from total to total, the old slot goes before the new one is requested. Both F1
    // exits lie above this point, so abandoning the entry cannot leave the slots half changed.
    if (old.kind == 'T' && index >= 0) free_total_slot(old);
    if (!admit_total(made)) {
      if (old.kind == 'T' && index >= 0) take_total_slot(old);
      return;
    }
  } else if (old.kind == 'T' && index >= 0) {
    // The item stops being a total, so its slot has to go; otherwise the level would keep a slot
    // that no live total holds.
    free_total_slot(old);
  }

  // Totals 0 (a count) and -1 (a sub-break total) name no dictionary field, so they skip the
  // lookup. For other totals the lookup only proves that the field exists; their width stays
  // kTotalWidth.
  if (!total || number >= 1) {
    DictField dict;
    std::string key;
    if (!dictionary_field(number, dict, key)) {
      dbs::show_message("A023", key);
      // Once admitted, the new total counts as holding a slot, so an exit that does not store it
      // has to give the slot back.
      if (total) free_total_slot(made);
      // On Change an unknown field number deletes the item instead of restoring it; the old
      // total's slot was already freed above. On Add there is nothing in the table to delete.
      if (index >= 0) {
        mark_deleted(index);
        changed();
        paint_window();
      }
      return;
    }
    if (!total) {
      made.kind = dict.stored ? 'V' : 'O';
      made.width = dict.width;
    }
  }
  // Change keeps the position, so only a new item needs place(), which may extend the layout down
  // to its line.
  if (index < 0) place(made);
  // store_item() can still return -1 after room_for_item() agreed, because a dead entry is
  // reusable only if no live item carries its number.
  if (store_item(index, made) < 0) {
    if (total) free_total_slot(made);
    return;
  }
  changed();
  paint_window();
}

// ---- Prompt ----

bool edit_prompt_text(const Item& it, std::string& text) {
  dsg::prompt_row23(25, "Enter the text for the prompt");
  // The text is edited where it stands: its first column must show in the window.
  dsg::DesignerState& st = dsg::designer_state();
  // The window moves left in steps of 10, as far as column 1 at most. For an item in column 15 and
  // left_col 31 it goes to 21 and then 11, which puts the item on screen column 5.
  if (it.column < st.left_col) {
    while (it.column < st.left_col) st.left_col -= 10;
    st.left_col = std::max(st.left_col, 1);
    paint_window();
  }
  int row = 0, col = 0;
  screen_position(it.line, it.column, row, col);
  // The entry must end at screen column 80: from column 70 only 11 of the 22 characters fit. An
  // item standing to the right of the window gives a width below 1, and the edit is given up.
  const int width = std::min(kPromptWidth, kWindowColumns + 1 - col);
  if (width < 1) return false;
  return read_text(row, col, width, text);
}

// Add and Change both edit the text in place on the layout. An emptied text means no prompt: Add
// then stores nothing, and Change deletes the item.
void prompt_operation() {
  const char cmd = command();
  dsg::prompt_row23(30, "Move cursor to prompt");
  dsg::Position at;
  if (!choose(at)) return;

  int index = -1;
  Item it;
  if (cmd == 'A') {
    if (!room_for_item()) return;
    it.kind = 'P';
    it.line = at.row;
    it.column = at.col;
  } else {
    index = find_item(at.row, at.col);
    if (index < 0) return;
    it = item(index);
    if (it.kind != 'P') {
      dsg::flash(23, 32, "You must move onto a prompt");
      return;
    }
  }

  if (cmd == 'D') {
    mark_deleted(index);
  } else if (cmd == 'M') {
    dsg::prompt_row23(24, "Move to its new location ...");
    dsg::Position from{it.line, it.column};
    if (!choose(at, &from)) return;
    it.line = at.row;
    it.column = at.col;
    place(it);
    store_item(index, it);
  } else {
    std::string text = it.text;
    if (!edit_prompt_text(it, text)) return;
    if (text.empty()) {
      if (cmd == 'A') return;
      mark_deleted(index);
    } else {
      it.text = text;
      if (cmd == 'A') place(it);
      if (store_item(index, it) < 0) return;
    }
  }
  changed();
  paint_window();
}

// ---- Special display ----

// Lines a special display inserted when it was placed (and takes away when it goes).
int inserted_lines(int type) {
  switch (type) {
    case dbs::kRfSpecialRule80:
    case dbs::kRfSpecialRule132:
    case dbs::kRfSpecialCopyHeader:
      return 1;
    case dbs::kRfSpecialHeading80:
    case dbs::kRfSpecialHeading132:
      return dbs::kRfHeadingLines;
    // Other types, kRfSpecialNewPage among them, stand on a line they did not insert, so deleting
    // one must not shorten the layout.
    default:
      return 0;
  }
}

// Some special displays own layout lines, so adding, deleting or moving one also shifts the items
// around it. The lines are shifted before the item is stored, since its final line depends on the
// result.
void special_operation() {
  const char cmd = command();
  dsg::prompt_row23(25, "Move cursor to special display");
  dsg::Position at;
  if (!choose(at)) return;

  int index = -1;
  Item it;
  if (cmd == 'A') {
    if (!room_for_item()) return;
    it.kind = 'S';
    it.line = at.row;
    it.column = at.col;
  } else {
    index = find_item(at.row, at.col);
    if (index < 0) return;
    it = item(index);
    if (it.kind != 'S' || it.number == dbs::kRfSpecialEmptyLine) {
      dsg::flash(23, 22, "You must move onto a special display");
      return;
    }
  }

  if (cmd == 'A') {
    dsg::prompt_row23(26, "Enter special display type ");
    char buf[4] = "   ";
    dbs::fkey_bind_abandon(kF1);
    dbs::field_input(23, 54, buf, dbs::kFieldNumeric);
    if (f1_pressed()) return;
    const std::string typed = plat::trim(plat::rtrim(buf));
    // A blank or non-numeric entry becomes type 0, which the range check below refuses along with
    // types that are too high.
    const int type = typed.find_first_not_of("0123456789") == std::string::npos && !typed.empty()
                         ? std::atoi(typed.c_str())
                         : 0;
    // The empty line is the designer's own; it cannot be chosen.
    if (type < 1 || type > dbs::kRfMaxSpecial || type == dbs::kRfSpecialEmptyLine) {
      dsg::flash(23, 28, "No such special display");
      return;
    }
    it.number = type;
    switch (type) {
      case dbs::kRfSpecialRule80:
      case dbs::kRfSpecialRule132:
        // The insert pushes the items on this line and below it down by one, which leaves the
        // chosen line free for the display itself.
        if (!make_room(it.line, 1)) return;
        break;
      case dbs::kRfSpecialCopyHeader:
        it.column = 1;
        if (!make_room(it.line, 1)) return;
        break;
      case dbs::kRfSpecialNewPage:
        it.column = 1;
        break;
      case dbs::kRfSpecialHeading80:
      case dbs::kRfSpecialHeading132:
        if (section_of_line(it.line) != dbs::kRfSectionPageHeader) {
          dsg::flash(23, 23, "That can appear only in the header");
          return;
        }
        // The heading's lines go in at the very top whatever line was chosen, and the item is
        // recorded on the last of them. The delete branch relies on this to find the first line
        // again.
        if (!make_room(1, dbs::kRfHeadingLines)) return;
        it.line = dbs::kRfHeadingLines;
        it.column = 1;
        break;
      default:
        break;
    }
    place(it);
    store_item(-1, it);
  } else if (cmd == 'D') {
    // Marked before the lines are taken out, so shift_lines() no longer meets it as a live item.
    mark_deleted(index);
    const int n = inserted_lines(it.number);
    if (n > 0) shift_lines(it.line - (n - 1), -n);
  } else {
    // This test leans on the numeric order of the type constants: types up to kRfSpecialRule132
    // can be moved, and of the higher ones only the copy header.
    if (it.number > dbs::kRfSpecialRule132 && it.number != dbs::kRfSpecialCopyHeader) {
      dsg::flash(23, 20, "That special type has a fixed location");
      return;
    }
    dsg::prompt_row23(24, "Move to its new location ...");
    dsg::Position from{it.line, it.column};
    if (!choose(at, &from)) return;
    const int n = inserted_lines(it.number);
    int line = at.row;
    if (n > 0) {
      // The line it stood on goes with it; the new place gets a line of its own.
      shift_lines(it.line, -n, index);
      if (line > it.line) line -= n;
      if (!make_room(line, n)) {
        shift_lines(it.line, n);
        it = item(index);
        store_item(index, it);
        paint_window();
        changed();
        return;
      }
    }
    it.line = line;
    it.column = it.number == dbs::kRfSpecialNewPage || it.number == dbs::kRfSpecialCopyHeader
                    ? 1
                    : at.col;
    place(it);
    store_item(index, it);
  }
  changed();
  paint_window();
}

// ---- Line ----

void line_operation() {
  const char cmd = command();
  dsg::prompt_row23(31, "Move cursor to line");
  dsg::Position at;
  if (!choose(at)) return;
  if (cmd == 'D') {
    // An empty line is deleted without asking; the question comes only when live items would go
    // with it.
    if (lines_occupied(at.row, 1) &&
        dsg::ask(23, 17, "There are items on this line; okay to delete them? ") != 'Y') {
      return;
    }
    shift_lines(at.row, -1);
  } else if (!make_room(at.row, 1)) {
    return;
  }
  changed();
  paint_window();
}

// ---- Rpt-size ----

void size_operation() {
  // Form size and page length are written to the design only after the last F1 test, so abandoning
  // the second entry also drops the size already picked.
  static const char* const kSizes[] = {" 1 - 8.5 x 11 ", " 2 - 11 x 14 ", " 3 - Special "};
  ReportDesign& d = report_design();
  dsg::DesignerState& st = dsg::designer_state();
  dsg::prompt_row23(25, "Choose form size for report: ");
  // The current size is offered first.
  const char* labels[3];
  char letters[4] = {};
  for (int k = 0; k < 3; ++k) {
    // Rotates the list so that the current size leads. With form_size 2 the choices come out as 2,
    // 3, 1, and the letters turn with the labels so that a reply still names the right size.
    const int size = (d.form_size - 1 + k) % 3;
    labels[k] = kSizes[size];
    letters[k] = static_cast<char>('1' + size);
  }
  char reply[2] = "";
  dbs::fkey_bind_abandon(kF1);
  dbs::pick_choice(23, 54, reply, labels, letters, "YYY");
  if (f1_pressed() || reply[0] == '\0') return;
  const int size = reply[0] - '0';

  dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
  dbs::show_text(24, 28, "Enter page length: ");
  char length[3];
  // The clamp keeps the number to two digits, which is all the buffer can hold beside its
  // terminator.
  std::snprintf(length, sizeof length, "%2d", std::clamp(d.page_length, 0, 99));
  dbs::fkey_bind_abandon(kF1);
  dbs::field_input(0, 0, length, dbs::kFieldNumeric | dbs::kFieldShow | dbs::kFieldRestore);
  if (f1_pressed()) return;
  const std::string typed = plat::trim(length);
  if (!typed.empty() && typed.find_first_not_of("0123456789") == std::string::npos) {
    d.page_length = std::atoi(typed.c_str());
  }
  // True for any change of width, also to a narrower form; sizes of equal width need no repaint.
  const bool wider = form_width(size) != form_width(d.form_size);
  d.form_size = size;
  st.form_width = form_width(size);
  // The cursor must stay on the form, and the window steps left by 10 until it shows at most 9
  // columns beyond it. On a 132-column form left_col 71 would reach column 150, past 141, so it
  // becomes 61.
  st.cursor_col = std::min(st.cursor_col, st.form_width);
  while (st.left_col > 1 && st.left_col + kWindowColumns - 1 > st.form_width + 9) st.left_col -= 10;
  changed();
  if (wider) paint_window();
}

}  // namespace

void choose_item_type(int label_length) {
  static const char* const kLabels[] = {"Field", "Line", "Prompt", "Special", "Breaks",
                                        "Rpt-size"};
  static const char* const kLetters = "FLPSBR";
  const char cmd = command();
  // The flags follow the order of kLetters, so the three strings have to be changed together. The
  // start value allows Field, Prompt and Special; the tests below add or remove types by command.
  char enabled[7] = "YNYYNN";
  if (cmd == 'A' || cmd == 'D') enabled[1] = 'Y';
  if (cmd == 'C') {
    enabled[3] = 'N';
    enabled[4] = 'Y';
    enabled[5] = 'Y';
  }
  dsg::prompt_row23(30, "What type of item?");
  dbs::fkey_bind_abandon(kF1);
  char reply[2] = "";
  dbs::pick_choice(23, 49, reply, kLabels, kLetters, enabled);
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  if (f1_pressed() || reply[0] == '\0') return;
  dbs::show_text(1, label_length + 3, kLabels[std::strchr(kLetters, reply[0]) - kLetters]);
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
    case 'B':
      define_breaks();
      break;
    case 'R':
      size_operation();
      break;
    default:
      break;
  }
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
}

void inquire_item() {
  dsg::prompt_row23(20, "Move cursor to field or special display");
  dsg::Position at;
  if (!choose(at)) return;
  const int index = find_item(at.row, at.col);
  if (index < 0) return;
  const Item it = item(index);
  char text[64];
  if (it.kind == 'V' || it.kind == 'O' || it.kind == 'T') {
    DictField dict;
    std::string key;
    // Totals 0 and -1 have no dictionary record, so they are shown with an empty field name
    // instead of an error.
    if (it.number >= 1 && !dictionary_field(it.number, dict, key)) {
      dbs::show_message("A023", key);
      return;
    }
    dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
    dbs::show_text(23, 7, "Field Index:");
    std::snprintf(text, sizeof text, "%s%d", it.kind == 'T' ? "T" : "", it.number);
    dbs::show_text(23, 20, text);
    dbs::show_text(23, 26, "Field Name:");
    dbs::show_text(23, 38, dict.name.c_str());
    dbs::show_text(23, 50, "Format:");
    dbs::show_text(23, 58, it.text.c_str());
  } else if (it.kind == 'S') {
    dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
    std::snprintf(text, sizeof text, "Special Display type: %d", it.number);
    dbs::show_text(23, 28, text);
  } else {
    dsg::flash(23, 18, "You must move onto a field or special display");
    return;
  }
  dbs::show_text(24, 23, "Tap ENTER when ready to continue. ");
  dbs::read_key();
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
}

}  // namespace rep
