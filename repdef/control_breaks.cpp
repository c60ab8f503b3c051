/*
 * Runs the dialogues for break levels and keeps the level count, the layout sections and the total
 * slots of the one shared report design in step with each other. Defining levels gathers the
 * answers in local copies, commits them after the last one and then repaints the window. Admitting
 * a total reserves an entry in the slot table, which free_total_slot gives back. The starting-row
 * question works from the items as they stand when it is called, so a level without a countable
 * item is passed over.
 */
#include "repdef/control_breaks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "designer/designer.h"
#include "platform/text.h"
#include "terminal/field_input.h"
#include "terminal/screen.h"

namespace rep {

namespace {

constexpr int kF1 = 1;
const int kLevelColumns[dbs::kRfMaxLevels] = {20, 40, 60};

bool f1_pressed() { return dbs::fkey_table()[kF1].pressed; }

// A level beyond the current count, or one neither defined nor numbered, gives three blanks. Left
// as they are, define_breaks reads those blanks as the end of the levels.
std::string level_text(int level) {
  const ReportDesign& d = report_design();
  const dbs::ReportBreak& b = d.breaks[level];
  if (level >= d.break_levels || (!b.defined && b.sequence == 0)) return "   ";
  if (b.field == dbs::kRfEndLevel) return "END";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%3d", b.field);
  return buf;
}

void refuse(const std::string& first, const char* second) {
  // The second part is added only to a first part short enough to leave room for it.
  const std::string text = first.size() < 30 ? first + second : first;
  dsg::flash(23, 17, text.c_str());
}

}  // namespace

void define_breaks() {
  ReportDesign& d = report_design();
  dsg::DesignerState& st = dsg::designer_state();
  dsg::prompt_row23(13, "Enter the field to break on, at each level (or \"END\")");
  std::string values[dbs::kRfMaxLevels];
  int fields[dbs::kRfMaxLevels];
  for (int level = 0; level < dbs::kRfMaxLevels; ++level) {
    char label[8];
    std::snprintf(label, sizeof label, "#%d:", level + 1);
    dbs::show_text(24, kLevelColumns[level] - 4, label);
    values[level] = level_text(level);
    dbs::show_text(24, kLevelColumns[level], values[level].c_str());
    fields[level] = d.breaks[level].field;
  }

  int count = dbs::kRfMaxLevels;
  int level = 0;
  // F1 steps back one level, and at the first level it leaves the design untouched. With 12 and
  // then END typed, fields holds {12, kRfEndLevel} and count is 2; with 12 and then a blank, count
  // is 1.
  while (level < dbs::kRfMaxLevels) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%-3.3s", values[level].c_str());
    dbs::fkey_bind_abandon(kF1);
    dbs::field_input(24, kLevelColumns[level], buf,
                     dbs::kFieldShow | dbs::kFieldRestore | dbs::kFieldUpper);
    if (f1_pressed()) {
      if (level == 0) {
        dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
        return;
      }
      --level;
      continue;
    }
    const std::string typed = plat::trim(plat::rtrim(buf));
    if (typed == "END") {
      values[level] = "END";
      fields[level] = dbs::kRfEndLevel;
      count = level + 1;
      break;
    }
    if (typed.empty()) {
      count = level;
      break;
    }
    const int field = std::atoi(typed.c_str());
    // Text without leading digits gives 0 from atoi and is refused like a number out of range. The
    // same level is then asked again with its previous value, because values changes only when an
    // answer is accepted.
    if (field < 1 || field > dbs::kRfMaxFieldNumber) continue;
    char shown[8];
    std::snprintf(shown, sizeof shown, "%3d", field);
    values[level] = shown;
    fields[level] = field;
    dbs::show_text(24, kLevelColumns[level], shown);
    ++level;
  }

  // The old count separates levels that become visible now from those already shown; only the
  // former may need a line added.
  const int old_count = d.break_levels;
  d.break_levels = count;
  for (int k = 0; k < count; ++k) {
    d.breaks[k].field = fields[k];
    const int section = dbs::kRfSectionFirstLevel + k;
    if (k >= old_count) {
      // A level brought back with items of its own keeps its lines; else it gets one new
      // line at the end of the layout.
      bool has_items = false;
      for (const std::string& t : d.items) {
        if (is_live(t) && parse_item(t).section == section) has_items = true;
      }
      if (!has_items || d.start[section] > d.last_line) {
        const int line = std::min(d.last_line + 1, kLastLine);
        for (int s = section; s <= kSections; ++s) d.start[s] = std::max(d.start[s], line);
        d.start[section] = line;
        d.last_line = line;
      }
    }
    // A level that was hidden and comes back still has its sequence number and keeps it; a new one
    // is drawn only when there is none.
    if (!d.breaks[k].defined && d.breaks[k].sequence == 0) {
      d.breaks[k].sequence = next_sequence();
    }
  }
  (void)st;
  dsg::designer_state().changed = true;
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  paint_window();
}

// The level is worked out from total.section, so that must already be the section of the new line.
// All checks come before the slot is written, which is why a refusal leaves the table as it was.
bool admit_total(Item& total) {
  ReportDesign& d = report_design();
  const int level = total.section - dbs::kRfSectionFirstLevel;
  if (level < 0 || level >= d.break_levels) {
    refuse("Total fields can only be added to break levels", "");
    return false;
  }
  if (level == 0 && total.number == dbs::kRfSubBreakTotal) {
    refuse("Sub-break totals can only be added to levels 2 & 3", "");
    return false;
  }
  for (int s = 0; s < dbs::kRfMaxSlots; ++s) {
    if (d.slot[level][s] == total.number) {
      refuse("That field is", " already used in this break level");
      return false;
    }
  }
  for (int s = 0; s < dbs::kRfMaxSlots; ++s) {
    if (d.slot[level][s] != kFreeSlot) continue;
    // Item slots count from 1, the table from 0: with entries 0 and 1 taken, the total gets slot 3
    // and entry 2 is filled.
    total.slot = s + 1;
    d.slot[level][s] = total.number;
    return true;
  }
  refuse("All 5 total fields are", " already used in this break level");
  return false;
}

// Each answer is stored as soon as it is accepted, so after F1 the levels already answered keep
// their new rows.
bool ask_starting_rows() {
  ReportDesign& d = report_design();
  for (int level = 0; level < d.break_levels; ++level) {
    const int section = dbs::kRfSectionFirstLevel + level;
    const Item* first = nullptr;
    Item best;
    for (const std::string& t : d.items) {
      if (!is_live(t)) continue;
      const Item it = parse_item(t);
      if (it.section != section) continue;
      if (it.kind == 'S' && it.number == dbs::kRfSpecialEmptyLine) continue;
      // Table order is not layout order, so the topmost item is searched for, and the leftmost on
      // a tie. The pointer first only tells whether best holds an item yet.
      if (first == nullptr || it.line < best.line ||
          (it.line == best.line && it.column < best.column)) {
        best = it;
        first = &best;
      }
    }
    if (first == nullptr) continue;
    if (best.kind == 'S' && best.number == dbs::kRfSpecialCopyHeader) continue;
    char question[64];
    std::snprintf(question, sizeof question, "Enter starting row # for break level %d:",
                  level + 1);
    for (;;) {
      dsg::prompt_row23(18, question);
      char buf[5];
      if (d.starting_row[level] == dbs::kRfStartNext) {
        std::snprintf(buf, sizeof buf, "NEXT");
      } else {
        std::snprintf(buf, sizeof buf, "%-4d", d.starting_row[level]);
      }
      dbs::fkey_bind_abandon(kF1);
      dbs::field_input(23, 58, buf, dbs::kFieldShow | dbs::kFieldRestore | dbs::kFieldUpper);
      if (f1_pressed()) {
        dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
        return false;
      }
      const std::string typed = plat::trim(plat::rtrim(buf));
      if (typed == "NEXT" || typed.empty()) {
        d.starting_row[level] = dbs::kRfStartNext;
        break;
      }
      const int row = std::atoi(typed.c_str());
      // atoi alone would read 12X as 12; the digits test refuses such input and the question is
      // put again.
      if (row >= 1 && row <= dbs::kRfMaxStoredLine &&
          typed.find_first_not_of("0123456789") == std::string::npos) {
        d.starting_row[level] = row;
        break;
      }
    }
  }
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  return true;
}

}  // namespace rep
