/*
 * Holds the report design in memory and the operations that find, store, move and paint its items.
 * Each item lives in the table as a fixed-column text; functions parse it into an Item, change
 * that and format it back. An entry's position in the table has no bearing on its place in the
 * layout, which comes from the line and column in the text. Section starts, last_line and the
 * total slots are kept beside the table, so an edit that moves or deletes items has to update them
 * too.
 */
#include "repdef/report_items.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "designer/designer.h"
#include "platform/text.h"
#include "storage/ixfile.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/messages.h"
#include "terminal/screen.h"

namespace rep {

namespace {

ReportDesign g_design;

// Output beyond 95 characters is cut by snprintf.
std::string printf_text(const char* fmt, auto... args) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// A text too short to reach the column reads as 0, which also keeps substr from throwing. atoi
// skips leading blanks, so fields padded with blanks and with zeros both read correctly.
int number_at(const std::string& s, size_t pos, size_t len) {
  if (pos >= s.size()) return 0;
  return std::atoi(s.substr(pos, len).c_str());
}

// Indexed by section number less one: section 1 shows H, section 2 shows D and section 3 shows 1.
const char* const kMarkers = "HD123";
const char* const kTitlePlaceholder = "-- Title entered by user at run-time -- ";

// Columns a special display shows on its own line (0: none, -1: the whole line).
int special_width(int type) {
  switch (type) {
    case dbs::kRfSpecialRule80:
      // The rule is drawn as 78 dashes starting one column to the right of the item. At column 1
      // the dashes fill 2 to 79, and the width of 79 lets the item's own column hit it too.
      return 79;
    case dbs::kRfSpecialDate:
    case dbs::kRfSpecialTime:
    case dbs::kRfSpecialFileName:
    case dbs::kRfSpecialPage:
      return 8;
    case dbs::kRfSpecialTitle:
      return 40;
    case dbs::kRfSpecialRule132:
      return 132;
    case dbs::kRfSpecialNewPage:
    case dbs::kRfSpecialCopyHeader:
      return -1;
    default:
      return 0;
  }
}

bool is_heading(const Item& it) {
  return it.kind == 'S' &&
         (it.number == dbs::kRfSpecialHeading80 || it.number == dbs::kRfSpecialHeading132);
}

// The places a standard page heading shows on heading lines 4 and 5: {line, column, width}.
struct Place {
  int line, col, width;
};
std::vector<Place> heading_places(int type) {
  const bool wide = type == dbs::kRfSpecialHeading132;
  const int right = wide ? 123 : 71;
  return {{4, 6, 8}, {4, wide ? 40 : 20, 40}, {4, right, 8}, {5, 6, 8}, {5, right, 8}};
}

bool covers(const Item& it, int line, int col) {
  if (it.kind == 'S') {
    if (is_heading(it)) {
      const int first = it.line - (dbs::kRfHeadingLines - 1);
      const int rel = line - first + 1;
      if (rel < 1 || rel > dbs::kRfHeadingLines) return false;
      if (rel <= 3 || rel == dbs::kRfHeadingLines) return true;
      for (const Place& p : heading_places(it.number)) {
        if (p.line == rel && col >= p.col && col < p.col + p.width) return true;
      }
      return false;
    }
    if (line != it.line) return false;
    const int w = special_width(it.number);
    if (w < 0) return true;
    return col >= it.column && col < it.column + w;
  }
  if (line != it.line) return false;
  const int w = it.kind == 'P' ? static_cast<int>(it.text.size()) : it.width;
  return col >= it.column && col < it.column + w;
}

// A dead entry can hold the same number as a live one, so store_item asks here before it reuses
// such a number.
bool number_carried(int sequence) {
  for (const std::string& t : g_design.items) {
    if (is_live(t) && sequence_of(t) == sequence) return true;
  }
  return false;
}

// Writes `text` at layout (line, col) where it falls inside the window, in `attr`.
void draw(int line, int col, const std::string& text, int attr = 0) {
  const dsg::DesignerState& st = dsg::designer_state();
  if (line < st.top_line || line >= st.top_line + kWindowLines) return;
  int first = col, last = col + static_cast<int>(text.size()) - 1;
  const int left = st.left_col, right = st.left_col + kWindowColumns - 1;
  // The text is clipped to the window on both sides. With left_col 41, eight characters at column
  // 38 lose their first three, and the remaining five appear from screen column 1.
  first = std::max(first, left);
  last = std::min(last, right);
  if (first > last) return;
  const std::string part = text.substr(static_cast<size_t>(first - col),
                                       static_cast<size_t>(last - first + 1));
  dbs::set_attr_flags(attr);
  dbs::show_text(kFirstWindowRow + line - st.top_line, 1 + first - left, part.c_str());
  dbs::set_attr_flags(0);
}

// A highlighted bar over the whole screen row of `line`, with `text` centred in it.
void draw_bar(int line, const std::string& text) {
  const dsg::DesignerState& st = dsg::designer_state();
  if (line < st.top_line || line >= st.top_line + kWindowLines) return;
  const int row = kFirstWindowRow + line - st.top_line;
  dbs::screen_control(row, 1, dbs::kAttrReverse, dbs::kOpClearLine);
  if (!text.empty()) {
    dbs::show_text(row, 41 - static_cast<int>(text.size()) / 2, text.c_str());
  }
  dbs::set_attr_flags(0);
}

std::string file_name_text() {
  std::string text = plat::rtrim(dbs::cb_prefix()) + "-" +
                     plat::rtrim(dsg::designer_state().block_id);
  // Padding or cutting to 8 keeps the drawn text equal to the width that special_width and
  // heading_places give for it.
  text.resize(8, ' ');
  return text;
}

void draw_special(const Item& it) {
  switch (it.number) {
    case dbs::kRfSpecialRule80:
      draw(it.line, it.column + 1, std::string(78, '-'));
      break;
    case dbs::kRfSpecialRule132:
      draw(it.line, it.column + 1, std::string(130, '-'));
      break;
    case dbs::kRfSpecialDate:
      draw(it.line, it.column, "MM/DD/YY");
      break;
    case dbs::kRfSpecialTime:
      draw(it.line, it.column, "HH:MM:SS");
      break;
    case dbs::kRfSpecialFileName:
      draw(it.line, it.column, file_name_text());
      break;
    case dbs::kRfSpecialPage:
      draw(it.line, it.column, "PAGE nnn");
      break;
    case dbs::kRfSpecialTitle:
      draw(it.line, it.column, kTitlePlaceholder);
      break;
    case dbs::kRfSpecialNewPage:
      draw_bar(it.line, "");
      break;
    case dbs::kRfSpecialCopyHeader:
      draw_bar(it.line, "---- Copy Header ----");
      break;
    case dbs::kRfSpecialHeading80:
    case dbs::kRfSpecialHeading132: {
      const bool wide = it.number == dbs::kRfSpecialHeading132;
      const int first = it.line - (dbs::kRfHeadingLines - 1);
      const std::vector<Place> p = heading_places(it.number);
      draw(first + 3, p[0].col, "MM/DD/YY");
      draw(first + 3, p[1].col, kTitlePlaceholder);
      draw(first + 3, p[2].col, "HH:MM:SS");
      draw(first + 4, p[3].col, file_name_text());
      draw(first + 4, p[4].col, "PAGE nnn");
      draw(first + 6, 2, std::string(wide ? 130 : 78, '-'));
      break;
    }
    default:
      break;
  }
}

}  // namespace

// Slots have to hold kFreeSlot rather than a field number from the start, since admit_total looks
// for that value; report_design_reset relies on this too.
ReportDesign::ReportDesign() {
  for (auto& level : slot) {
    for (int& s : level) s = kFreeSlot;
  }
}

ReportDesign& report_design() { return g_design; }
// The new design is assigned into the same object, so references obtained from report_design()
// remain valid and see the cleared state.
void report_design_reset() { g_design = ReportDesign{}; }

int sequence_of(const std::string& text) { return number_at(text, 0, 3); }

bool is_live(const std::string& text) {
  const char k = kind_of(text);
  return k != kKindDeleted && k != kKindRemoved && k != ' ';
}

Item parse_item(const std::string& s) {
  Item it;
  it.sequence = number_at(s, 0, 3);
  it.kind = kind_of(s);
  it.section = s.size() > 4 ? s[4] - '0' : 1;
  it.line = number_at(s, 5, 2);
  it.column = number_at(s, 7, 3);
  switch (it.kind) {
    case 'P':
      it.text = s.size() > 10 ? s.substr(10) : "";
      break;
    case 'V':
    case 'O':
      it.number = number_at(s, 10, 3);
      it.width = number_at(s, 13, 3);
      it.text = s.size() > 16 ? s.substr(16) : "";
      break;
    case 'S':
      it.number = number_at(s, 10, 3);
      break;
    case 'T':
      it.number = number_at(s, 10, 3);
      it.width = kTotalWidth;
      it.slot = s.size() > 16 ? s[16] - '0' : 0;
      it.text = s.size() > 17 ? s.substr(17) : "";
      break;
    default:
      break;
  }
  return it;
}

// Must write the columns parse_item reads. The printf widths are minimums, so a line above 99 or a
// column above 999 would push everything after it out of place. Item text is cut to 16, 15 or 22
// characters by kind, which holds each entry to 32 characters when the numbers fit. A kind not
// listed is written as P.
std::string format_item(const Item& it) {
  switch (it.kind) {
    case 'V':
    case 'O':
      return printf_text("%03d%c%1d%02d%03d%03d%03d%.16s", it.sequence, it.kind, it.section,
                         it.line, it.column, it.number, it.width, it.text.c_str());
    case 'S':
      return printf_text("%03dS%1d%02d%03d%3d", it.sequence, it.section, it.line, it.column,
                         it.number);
    case 'T':
      return printf_text("%03dT%1d%02d%03d%3d015%1d%.15s", it.sequence, it.section, it.line,
                         it.column, it.number, it.slot, it.text.c_str());
    default:
      return printf_text("%03dP%1d%02d%03d%.22s", it.sequence, it.section, it.line, it.column,
                         it.text.c_str());
  }
}

int form_width(int form_size) {
  if (form_size == dbs::kRfForm132) return 132;
  if (form_size == dbs::kRfFormSpecial) return 999;
  return 80;
}

int last_section() { return dbs::kRfSectionDetail + g_design.break_levels; }

int section_of_line(int line) {
  int s = dbs::kRfSectionPageHeader;
  for (int k = dbs::kRfSectionDetail; k <= last_section(); ++k) {
    if (g_design.start[k] <= line) s = k;
  }
  return s;
}

// The key is built before any check, so the caller has it even on failure: block CUST and field 7
// give "CUST  7". The length test must precede the extraction, as the offsets assume a full
// record; out is written only on success.
bool dictionary_field(int number, DictField& out, std::string& key) {
  dsg::DesignerState& st = dsg::designer_state();
  key = printf_text("%-4.4s%3d", st.block_id.c_str(), number);
  if (number < 1 || number > dbs::kMaxFieldNo) return false;
  const char* rec = nullptr;
  if (dbs::read_raw_by_key(st.dict_file, key.c_str(), rec) != 0) return false;
  const std::string record(rec, std::strlen(rec));
  if (static_cast<int>(record.size()) < dbs::kDictRecordLength) return false;
  out.width = dbs::field_width_of(record.substr(dbs::kDictWidthOffset, dbs::kDictWidthSize));
  out.stored = dbs::is_stored_kind(record[dbs::kDictKindOffset]);
  out.name = plat::rtrim(record.substr(dbs::kDictNameOffset, dbs::kDictNameSize));
  return true;
}

// Returns a table index, the first match in table order. Hidden levels and empty-line specials are
// never hit. The index stops being reliable once next_sequence renumbers, because that compacts
// the table.
int item_at(int line, int col) {
  for (size_t i = 0; i < g_design.items.size(); ++i) {
    const std::string& t = g_design.items[i];
    if (!is_live(t)) continue;
    const Item it = parse_item(t);
    if (it.section > last_section()) continue;
    if (it.kind == 'S' && it.number == dbs::kRfSpecialEmptyLine) continue;
    if (covers(it, line, col)) return static_cast<int>(i);
  }
  return -1;
}

int find_item(int line, int col) {
  const int i = item_at(line, col);
  if (i < 0) dsg::flash(23, 30, "Nothing is at that location");
  return i;
}

// Items of hidden levels count here, unlike in item_at.
bool lines_occupied(int line, int count) {
  for (const std::string& t : g_design.items) {
    if (!is_live(t)) continue;
    const Item it = parse_item(t);
    if (it.kind == 'S' && it.number == dbs::kRfSpecialEmptyLine) continue;
    if (it.line >= line && it.line < line + count) return true;
  }
  return false;
}

// A positive n inserts lines at line, a negative one removes them from line on; keep is the index
// of an item that survives removal and ends up on line. Removing 3 lines at 10 deletes the items
// on 10 to 12 and moves one on 15 to 12.
bool shift_lines(int line, int n, int keep) {
  ReportDesign& d = g_design;
  if (n == 0) return true;
  if (n > 0) {
    // The room check runs before anything is changed, so false means an untouched layout. Items of
    // hidden levels are included, since they move along with the rest.
    int lowest = line <= d.last_line ? d.last_line : 0;
    for (const std::string& t : d.items) {
      if (is_live(t) && parse_item(t).line >= line) lowest = std::max(lowest, parse_item(t).line);
    }
    if (lowest + n > kLastLine) return false;
  }
  const int gone = -n;
  for (size_t i = 0; i < d.items.size(); ++i) {
    std::string& t = d.items[i];
    if (!is_live(t)) continue;
    Item it = parse_item(t);
    if (it.line < line) continue;
    if (n < 0 && it.line < line + gone && static_cast<int>(i) != keep) {
      // The slot is freed while the section and slot are still at hand from the parsed item;
      // otherwise the deleted total's number would stay barred from its level.
      if (it.kind == 'T') free_total_slot(it);
      t[3] = kKindDeleted;
      continue;
    }
    it.line = n < 0 && it.line < line + gone ? line : it.line + n;
    it.line = std::clamp(it.line, 1, kLastLine);
    t = format_item(it);
  }
  if (n > 0) {
    // Sections starting exactly at the insertion point normally move down, leaving the new lines
    // to the section above. When a single line is inserted, the first empty section there stays
    // put and so receives it: with levels 1 and 2 both starting at 8, level 1 keeps 8 and level 2
    // moves to 9.
    bool kept_one = n != 1;
    for (int s = dbs::kRfSectionDetail; s <= kSections; ++s) {
      if (d.start[s] > line) {
        d.start[s] += n;
      } else if (d.start[s] == line) {
        const bool empty = s < last_section() && d.start[s + 1] == d.start[s];
        if (!kept_one && empty) {
          kept_one = true;
        } else {
          d.start[s] += n;
        }
      }
    }
    if (line <= d.last_line) d.last_line += n;
  } else {
    for (int s = dbs::kRfSectionDetail; s <= kSections; ++s) {
      if (d.start[s] >= line + gone) {
        d.start[s] -= gone;
      } else if (d.start[s] > line) {
        d.start[s] = line;
      }
    }
    if (d.last_line >= line + gone) {
      d.last_line -= gone;
    } else if (d.last_line >= line) {
      d.last_line = std::max(line - 1, 1);
    }
  }
  // Restores ascending starts, which section_of_line depends on. The loop must run upward because
  // each start is held against the one just corrected.
  for (int s = dbs::kRfSectionDetail; s <= kSections; ++s) {
    d.start[s] = std::clamp(d.start[s], d.start[s - 1], kLastLine + 1);
  }
  return true;
}

// Sets only the section and the layout's end; the caller still has to store the item. A total
// should have its old slot freed first, as free_total_slot finds it by the old section.
void place(Item& item) {
  ReportDesign& d = g_design;
  item.section = section_of_line(item.line);
  d.last_line = std::max(d.last_line, item.line);
}

// When the numbers run out, live items are renumbered in table order, then the breaks, and dead
// entries are dropped. With three live items and one numbered break, these take steps 1 to 4 and
// the caller gets the fifth.
int next_sequence() {
  dsg::DesignerState& st = dsg::designer_state();
  if (st.last_sequence + dbs::kRfSequenceStep <= dbs::kRfMaxSequence) {
    st.last_sequence += dbs::kRfSequenceStep;
    return st.last_sequence;
  }
  std::vector<std::string> live;
  int seq = 0;
  for (const std::string& t : g_design.items) {
    if (!is_live(t)) continue;
    Item it = parse_item(t);
    it.sequence = (seq += dbs::kRfSequenceStep);
    live.push_back(format_item(it));
  }
  g_design.items = live;
  g_design.empty_line_numbers.clear();
  for (dbs::ReportBreak& b : g_design.breaks) {
    if (b.defined || b.sequence != 0) b.sequence = (seq += dbs::kRfSequenceStep);
  }
  st.last_sequence = seq + dbs::kRfSequenceStep;
  return st.last_sequence;
}

// Replacing an entry keeps its sequence number. A new item first takes over a dead entry whose
// number no live item carries, and is appended only when there is none; a full table gives -1. The
// item is passed by value, so the caller learns its position only from the returned index.
int store_item(int existing, Item item) {
  std::vector<std::string>& items = g_design.items;
  if (existing >= 0) {
    item.sequence = sequence_of(items[static_cast<size_t>(existing)]);
    items[static_cast<size_t>(existing)] = format_item(item);
    return existing;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (is_live(items[i]) || number_carried(sequence_of(items[i]))) continue;
    item.sequence = sequence_of(items[i]);
    items[i] = format_item(item);
    return static_cast<int>(i);
  }
  if (items.size() >= static_cast<size_t>(kTableSize)) {
    dbs::show_message("A019", "");
    return -1;
  }
  item.sequence = next_sequence();
  items.push_back(format_item(item));
  return static_cast<int>(items.size()) - 1;
}

// Slots count from 1, so slot 0, meaning none, is ignored here and in take_total_slot, as is a
// section that is not a break level.
void free_total_slot(const Item& total) {
  const int level = total.section - dbs::kRfSectionFirstLevel;
  if (level < 0 || level >= dbs::kRfMaxLevels || total.slot < 1 ||
      total.slot > dbs::kRfMaxSlots) {
    return;
  }
  g_design.slot[level][total.slot - 1] = kFreeSlot;
}

void take_total_slot(const Item& total) {
  const int level = total.section - dbs::kRfSectionFirstLevel;
  if (level < 0 || level >= dbs::kRfMaxLevels || total.slot < 1 ||
      total.slot > dbs::kRfMaxSlots) {
    return;
  }
  g_design.slot[level][total.slot - 1] = total.number;
}

// Clearing first drops the claims of totals no longer live; the table is then derived afresh from
// the slot digit in each live T item.
void rebuild_slots() {
  for (auto& level : g_design.slot) {
    for (int& s : level) s = kFreeSlot;
  }
  for (const std::string& t : g_design.items) {
    if (is_live(t) && kind_of(t) == 'T') take_total_slot(parse_item(t));
  }
}

void paint_window() {
  const dsg::DesignerState& st = dsg::designer_state();
  for (int r = kFirstWindowRow; r < kFirstWindowRow + kWindowLines; ++r) {
    dbs::screen_control(r, 1, 0, dbs::kOpClearLine);
  }
  for (const std::string& t : g_design.items) {
    if (!is_live(t)) continue;
    const Item it = parse_item(t);
    if (it.section > last_section()) continue;
    switch (it.kind) {
      case 'P':
        draw(it.line, it.column, it.text);
        break;
      case 'V':
      case 'O':
      case 'T':
        // A field of width 0 is still painted one column wide so that it can be seen.
        draw(it.line, it.column, std::string(static_cast<size_t>(std::max(it.width, 1)), ' '),
             dbs::kAttrReverse);
        break;
      case 'S':
        draw_special(it);
        break;
      default:
        break;
    }
  }
  // Markers are drawn last so that items cannot cover them, at screen columns 1 and 80 however far
  // the window is scrolled sideways. Where sections share a line the later marker remains,
  // matching section_of_line.
  for (int s = dbs::kRfSectionPageHeader; s <= last_section(); ++s) {
    const int line = g_design.start[s];
    if (line < st.top_line || line >= st.top_line + kWindowLines) continue;
    const char mark[2] = {kMarkers[s - 1], '\0'};
    const int row = kFirstWindowRow + line - st.top_line;
    dbs::set_attr_flags(dbs::kAttrReverse);
    dbs::show_text(row, 1, mark);
    dbs::show_text(row, 80, mark);
    dbs::set_attr_flags(0);
  }
}

// Entries marked deleted still count, so a table whose items were all deleted is not empty; only
// removed entries are disregarded.
bool table_empty() {
  for (const std::string& t : g_design.items) {
    if (kind_of(t) != kKindRemoved) return false;
  }
  return true;
}

}  // namespace rep
