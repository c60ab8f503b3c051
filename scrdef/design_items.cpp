/*
 * Keeps the table of items that make up a screen being designed, each a string with fixed columns.
 * Small readers and builders share that layout, and the other functions find, create, renumber and
 * draw items through them. A field takes two neighbouring entries with one sequence number, the
 * field and then its prompt, so code that moves or replaces one must keep the pair together.
 * Deleted and removed entries stay in the table as reusable slots until a renumbering drops them.
 * Editing goes from buffer_from_item to an EditBuffer and back through make_item.
 */
#include "scrdef/design_items.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "designer/designer.h"
#include "storage/ixfile.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/messages.h"
#include "sysfiles/screen_format.h"
#include "terminal/screen.h"
#include "platform/text.h"

namespace scr {

namespace {

ScreenDesign g_design;

constexpr const char* kCommandLineText = "* COMMAND/SUBCOMMAND:";
constexpr char kDoubleLineChar = static_cast<char>(205);

// The decimal value of characters [from, from + len) of an item (1-based), 0 when missing.
int number_at(const std::string& item, size_t from, size_t len) {
  // The check keeps substr from throwing on a short item. For "010 P05012Name", position 6 with
  // length 2 gives row 5, and position 8 with length 3 gives column 12.
  if (item.size() < from - 1) return 0;
  return std::atoi(item.substr(from - 1, len).c_str());
}

using plat::rtrim;

std::string format_item(const char* fmt, auto... args) {
  // Results are cut at 63 characters. A prompt's text follows 10 characters of layout, which
  // leaves room for 53.
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Deleted and removed entries are ignored: a slot's number is free when no live item has it.
bool number_carried(int sequence) {
  for (const std::string& item : g_design.items) {
    if (is_live(item) && item_sequence(item) == sequence) return true;
  }
  return false;
}

bool reusable(const std::string& item) {
  const char k = item_kind(item);
  return k == kKindDeleted || k == kKindRemoved;
}

void highlight(int row, int col, int width) {
  // A negative width would become a huge string length in the cast below.
  if (width <= 0) return;
  dbs::set_attr_flags(dbs::kAttrReverse);
  dbs::show_text(row, col, std::string(static_cast<size_t>(width), ' ').c_str());
  dbs::set_attr_flags(0);
}

}  // namespace

ScreenDesign& screen_design() { return g_design; }
void screen_design_reset() { g_design = ScreenDesign{}; }

int item_sequence(const std::string& item) { return number_at(item, 1, 3); }
// An entry too short to have a kind reads as blank and therefore counts as live, so a newly added
// entry must be filled at once.
char item_kind(const std::string& item) { return item.size() >= 5 ? item[4] : ' '; }
char item_marker(const std::string& item) { return item.size() >= 4 ? item[3] : ' '; }
int item_row(const std::string& item) { return number_at(item, 6, 2); }
int item_col(const std::string& item) { return number_at(item, 8, 3); }
int item_number(const std::string& item) { return number_at(item, 11, 3); }
int item_width(const std::string& item) { return number_at(item, 14, 3); }
// Prompt text starts at position 11, where a field has its number, so this is meaningful for
// prompts only.
std::string item_text(const std::string& item) {
  return item.size() > 10 ? item.substr(10) : std::string();
}
bool is_field(const std::string& item) {
  return item_kind(item) == kKindEntry || item_kind(item) == kKindDisplay;
}
bool is_live(const std::string& item) { return !reusable(item); }
// These two markers say that the prompt belongs to the field in the entry before it.
bool is_field_prompt(const std::string& item) {
  return item_kind(item) == kKindPrompt &&
         (item_marker(item) == kMarkerAutomatic || item_marker(item) == kMarkerOverride);
}

// Sequence 10, row 5, column 12, number 3 and width 20 give "010 ", the kind, then "05012003 20".
std::string field_item(int sequence, char kind, int row, int col, int number, int width) {
  return format_item("%03d %c%02d%03d%03d%3d", sequence, kind, row, col, number, width);
}
std::string prompt_item(int sequence, char marker, int row, int col, const std::string& text) {
  return format_item("%03d%cP%02d%03d%s", sequence, marker, row, col, rtrim(text).c_str());
}
std::string special_item(int sequence, int row, int col, int type) {
  return format_item("%03d S%02d%03d%3d", sequence, row, col, type);
}
void set_item_kind(std::string& item, char kind) {
  if (item.size() >= 5) item[4] = kind;
}
void set_item_position(std::string& item, int row, int col) {
  const std::string pos = format_item("%02d%03d", row, col);
  // Replaces exactly five characters, so the row must fit two digits and the column three, or
  // everything after them would shift.
  if (item.size() >= 10) item.replace(5, 5, pos);
}

EditBuffer buffer_from_item(int index) {
  const std::vector<std::string>& items = g_design.items;
  const std::string& item = items[static_cast<size_t>(index)];
  EditBuffer b;
  b.kind = item_kind(item);
  if (is_field(item)) {
    b.field_row = item_row(item);
    b.field_col = item_col(item);
    b.number = item_number(item);
    if (static_cast<size_t>(index) + 1 < items.size()) {
      const std::string& prompt = items[static_cast<size_t>(index) + 1];
      b.prompt_row = item_row(prompt);
      b.prompt_col = item_col(prompt);
      // Only an override's text is copied. An automatic prompt leaves the text empty, which lets
      // make_item take the wording from the dictionary again.
      if (item_marker(prompt) == kMarkerOverride) b.text = item_text(prompt);
    }
  } else if (b.kind == kKindSpecial) {
    b.prompt_row = item_row(item);
    b.prompt_col = item_col(item);
    b.number = item_number(item);
  } else {
    b.kind = kKindPrompt;
    b.prompt_row = item_row(item);
    b.prompt_col = item_col(item);
    b.text = item_text(item);
  }
  return b;
}

bool dictionary_field(int number, DictField& out, std::string& key) {
  dsg::DesignerState& st = dsg::designer_state();
  // The key is built before any check, so the caller can show it in a message after a failure.
  // Block CUST1 and field 3 give "CUST  3".
  key = format_item("%-4.4s%3d", st.block_id.c_str(), number);
  if (number < 1 || number > dbs::kMaxFieldNo) return false;
  const char* rec = nullptr;
  if (dbs::read_raw_by_key(st.dict_file, key.c_str(), rec) != 0) return false;
  const std::string record(rec, std::strlen(rec));
  // A short record is refused here, before the fixed offsets below are used on it.
  if (static_cast<int>(record.size()) < dbs::kDictRecordLength) return false;
  out.width = dbs::field_width_of(record.substr(dbs::kDictWidthOffset, dbs::kDictWidthSize));
  out.prompt = rtrim(record.substr(dbs::kDictPromptOffset, dbs::kDictPromptSize));
  const char kind = record[dbs::kDictKindOffset];
  out.display_only = kind == 'I' || kind == 'L' || kind == 'O';
  return true;
}

int item_at(int row, int col) {
  const std::vector<std::string>& items = g_design.items;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    if (!is_live(item) || item_row(item) != row) continue;
    const int start = item_col(item);
    const char kind = item_kind(item);
    // A special item occupies its whole row, so any column matches. Items are tried in table order
    // and the first match wins.
    if (kind == kKindSpecial) return static_cast<int>(i);
    if (start == 0) continue;  // a field's prompt that is not on the screen
    const int width = is_field(item) ? item_width(item) : static_cast<int>(item_text(item).size());
    // The end is exclusive: column 12 with width 20 covers columns 12 to 31.
    if (col >= start && col < start + width) return static_cast<int>(i);
  }
  return -1;
}

int find_item(int row, int col) {
  const int found = item_at(row, col);
  if (found < 0) dsg::flash(23, 30, "Nothing is at that location");
  return found;
}

int next_sequence() {
  dsg::DesignerState& st = dsg::designer_state();
  // A sequence number has three digits. When the next one would pass 999, the live items are
  // numbered again from the first step.
  if (st.last_sequence + kSequenceStep > 999) {
    std::vector<std::string> kept;
    int sequence = 0;
    for (size_t i = 0; i < g_design.items.size(); ++i) {
      std::string item = g_design.items[i];
      if (!is_live(item)) continue;
      // A field's prompt takes the number its field was just given.
      if (!is_field_prompt(item)) sequence += kSequenceStep;
      item.replace(0, 3, format_item("%03d", sequence));
      kept.push_back(item);
    }
    // Dropping the dead entries moves the ones after them, so an index obtained before this call
    // may now point to another item.
    g_design.items = kept;
    g_design.renumbered = true;
    st.last_sequence = sequence;
  }
  st.last_sequence += kSequenceStep;
  return st.last_sequence;
}

// A negative `existing` asks for a new item. Returns the item's index, or -1 after a message. The
// dictionary is read first, so an unknown field leaves the table unchanged.
int make_item(int existing, const EditBuffer& b) {
  std::vector<std::string>& items = g_design.items;
  const bool field = b.kind == kKindEntry || b.kind == kKindDisplay;
  DictField dict;
  if (field) {
    std::string key;
    if (!dictionary_field(b.number, dict, key)) {
      dbs::show_message("A023", key);
      return -1;
    }
  }

  int index = existing;
  int sequence = 0;
  if (existing >= 0) {
    sequence = item_sequence(items[static_cast<size_t>(existing)]);
  } else {
    const size_t need = field ? 2 : 1;
    // A removed or deleted slot (not the table's last entry) whose number is free. A field
    // also takes the next entry; a deleted one there must carry the same number, or the
    // record of its own number would never be deleted.
    for (size_t i = 0; i + 1 < items.size(); ++i) {
      // A dead slot whose number is also on a live item is passed over, since reusing it would put
      // that number on two items.
      if (!reusable(items[i]) || number_carried(item_sequence(items[i]))) continue;
      if (need == 2) {
        const std::string& next = items[i + 1];
        const bool free_next = item_kind(next) == kKindRemoved ||
                               (item_kind(next) == kKindDeleted &&
                                item_sequence(next) == item_sequence(items[i]));
        if (!free_next) continue;
      }
      index = static_cast<int>(i);
      sequence = item_sequence(items[i]);
      break;
    }
    if (index < 0) {
      // Tested before next_sequence, so a full table neither uses up a number nor triggers a
      // renumbering.
      if (items.size() + need > static_cast<size_t>(kTableSize)) {
        dbs::show_message("A019", "");
        return -1;
      }
      sequence = next_sequence();
      // Read after next_sequence, because a renumbering may have shortened the table. A field's
      // two entries are added together.
      index = static_cast<int>(items.size());
      items.resize(items.size() + need);
    }
  }

  std::string& item = items[static_cast<size_t>(index)];
  if (field) {
    // The dictionary has the last word: a display-only field becomes a display item even if entry
    // was requested, and the width is always the dictionary's.
    const char kind = dict.display_only ? kKindDisplay : b.kind;
    item = field_item(sequence, kind, b.field_row, b.field_col, b.number, dict.width);
    // Blank text with a position means the dictionary's prompt. Blank text at row 0 or column 0 is
    // stored as an override with no text, a prompt that is not on the screen.
    const bool automatic =
        rtrim(b.text).empty() && b.prompt_row != 0 && b.prompt_col != 0;
    items[static_cast<size_t>(index) + 1] =
        automatic ? prompt_item(sequence, kMarkerAutomatic, b.prompt_row, b.prompt_col, dict.prompt)
                  : prompt_item(sequence, kMarkerOverride, b.prompt_row, b.prompt_col, b.text);
  } else if (b.kind == kKindSpecial) {
    item = special_item(sequence, b.prompt_row, b.prompt_col, b.number);
  } else {
    // A field's prompt keeps its marker; a free prompt is marked as one.
    const char marker = existing >= 0 && is_field_prompt(item) ? item_marker(item) : kMarkerFree;
    item = prompt_item(sequence, marker, b.prompt_row, b.prompt_col, b.text);
  }
  return index;
}

void repaint_rows(int from, int to) {
  // Rows outside the layout area are cut off, so callers may pass a wider range.
  const int first = from < kFirstLayoutRow ? kFirstLayoutRow : from;
  const int last = to > kLastLayoutRow ? kLastLayoutRow : to;
  for (int r = first; r <= last; ++r) dbs::screen_control(r, 1, 0, dbs::kOpClearLine);
  if (first <= 4 && last >= 4) dbs::show_text(4, 2, kCommandLineText);

  bool double_line = false;
  static const std::string line(kColumns, kDoubleLineChar);
  for (const std::string& item : g_design.items) {
    if (!is_live(item)) continue;
    const int row = item_row(item);
    const char kind = item_kind(item);
    // Looked for before the row filter, because row 2 depends on the whole table and not just on
    // the rows being repainted.
    if (kind == kKindSpecial && item_number(item) == dbs::kSfSpecialDoubleLine) double_line = true;
    if (row < first || row > last) continue;
    const int col = item_col(item);
    if (kind == kKindSpecial) {
      const int type = item_number(item);
      if (type == dbs::kSfSpecialBar) {
        // Clearing the line in reverse video draws the bar; the attribute is then reset so that
        // later text is normal.
        dbs::screen_control(row, 1, dbs::kAttrReverse, dbs::kOpClearLine);
        dbs::set_attr_flags(0);
      } else if (type == dbs::kSfSpecialDoubleLine) {
        dbs::show_text(row, 1, line.c_str());
      }
    } else if (is_field(item)) {
      if (col > 0) highlight(row, col, item_width(item));
    } else if (col > 0) {
      dbs::show_text(row, col, item_text(item).c_str());
    }
  }
  // Row 2 is redrawn on every call, whatever the range: a double line if the design has one
  // anywhere, otherwise a reverse bar.
  if (double_line) {
    dbs::show_text(2, 1, line.c_str());
  } else {
    dbs::screen_control(2, 1, dbs::kAttrReverse, dbs::kOpClearLine);
    dbs::set_attr_flags(0);
  }
}

bool table_empty() {
  for (const std::string& item : g_design.items) {
    // A deleted entry still counts as content, while a removed one does not. A table with no
    // entries is empty.
    if (item_kind(item) != kKindRemoved) return false;
  }
  return true;
}

}  // namespace scr
