/*
 * Moves reports between the store and the design being edited. find_report() reads a report into
 * g_found and checks its password, and load_report_items() then decodes that same copy, so it has
 * to follow a successful find. take_layout() rebuilds the item table, section starts and total
 * slots from the decoded layout. save_report() goes the other way and then reads the report back,
 * so that editing continues with the stored numbers.
 */
#include "repdef/report_store.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text.h"
#include "repdef/control_breaks.h"
#include "repdef/report_items.h"
#include "sysfiles/messages.h"
#include "sysfiles/report_format.h"
#include "terminal/field_input.h"
#include "terminal/screen.h"

namespace rep {

namespace {

// The report find_report read last.
dbs::ReportFormat g_found;

// Stored IDs and passwords have a fixed width filled with blanks, so a typed value needs the same
// width before the two can be compared.
std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// Section starts and the last line in use from the decoded items (empty lines included) and
// the header's counts: a level starts at its first item's line, an empty one right after
// what comes before it.
void take_sections(const dbs::ReportLayout& layout) {
  // The stored form has no section starts, so they are worked out again. `seen` is the lowest line
  // used by the sections handled so far, and the loop keeps each start at or after the one before.
  ReportDesign& d = report_design();
  int min_line[kSections + 1], max_line[kSections + 1];
  for (int s = 0; s <= kSections; ++s) {
    min_line[s] = INT_MAX;
    max_line[s] = 0;
  }
  for (const dbs::ReportItem& it : layout.items) {
    // Empty lines count: one may be the first line of its section.
    if (it.section < 1 || it.section > kSections) continue;
    min_line[it.section] = std::min(min_line[it.section], it.line);
    max_line[it.section] = std::max(max_line[it.section], it.line);
  }
  d.start[1] = 1;
  int seen = max_line[1];
  int detail = std::max({layout.header_lines + 1, seen + 1, 2});
  if (min_line[2] != INT_MAX) detail = std::min(detail, min_line[2]);
  d.start[2] = std::max(detail, seen + 1);
  seen = std::max(seen, max_line[2]);
  for (int s = dbs::kRfSectionFirstLevel; s <= kSections; ++s) {
    int start;
    if (min_line[s] != INT_MAX) {
      start = min_line[s];
    } else if (s == dbs::kRfSectionFirstLevel) {
      start = std::max(d.start[2] + std::max(layout.detail_lines, 1), seen + 1);
    } else {
      start = seen + 1;
    }
    // Starts may be equal but never decrease. The upper bound is one past the last line, so an
    // empty level can still start behind a full layout.
    d.start[s] = std::clamp(std::max(start, d.start[s - 1]), 1, kLastLine + 1);
    seen = std::max(seen, max_line[s]);
  }
  int last = std::max(seen, d.start[2] + std::max(layout.detail_lines, 1) - 1);
  // The last visible level needs its first line inside the layout even when it has no items.
  if (layout.break_levels > 0) last = std::max(last, d.start[2 + layout.break_levels]);
  d.last_line = std::clamp(last, 1, kLastLine);
}

bool take_layout(const dbs::ReportLayout& layout) {
  ReportDesign& d = report_design();
  dsg::DesignerState& st = dsg::designer_state();
  // The table is built on the side because an unknown field or too many items ends the load; the
  // design is replaced only after the loop, so a failed load leaves it alone.
  std::vector<std::string> table;
  int highest = 0;
  std::vector<int> empty_lines;
  for (const dbs::ReportItem& r : layout.items) {
    // Empty lines are kept as bare numbers outside the table and do not count towards kTableSize,
    // but their numbers still raise `highest`.
    if (r.kind == 'S' && r.number == dbs::kRfSpecialEmptyLine) {
      empty_lines.push_back(r.sequence);
      highest = std::max(highest, r.sequence);
      continue;
    }
    Item it;
    it.sequence = r.sequence;
    it.kind = r.kind;
    it.section = r.section;
    it.line = r.line;
    it.column = std::min(r.column, dbs::kRfMaxColumn);
    it.number = r.number;
    it.slot = r.slot;
    it.text = r.text;
    if (it.kind == 'V' || it.kind == 'O') {
      DictField dict;
      std::string key;
      if (!dictionary_field(it.number, dict, key)) {
        dbs::show_message("A023", key);
        return false;
      }
      // The width is taken from the dictionary on each load; save_report() hands none to the
      // writer.
      it.width = dict.width;
    } else if (it.kind == 'T') {
      it.width = kTotalWidth;
    }
    if (table.size() >= static_cast<size_t>(kTableSize)) {
      dbs::show_message("A019", "");
      return false;
    }
    highest = std::max(highest, it.sequence);
    table.push_back(format_item(it));
  }
  // The reset must come before the assignments and take_sections(), whose results it would wipe
  // out; rebuild_slots() needs the new items in place.
  report_design_reset();
  d.items = table;
  d.empty_line_numbers = empty_lines;
  d.page_length = layout.page_length;
  d.form_size = layout.form_size;
  d.break_levels = layout.break_levels;
  for (int k = 0; k < dbs::kRfMaxLevels; ++k) {
    d.breaks[k] = layout.breaks[k];
    d.starting_row[k] = layout.starting_row[k];
    highest = std::max(highest, layout.breaks[k].sequence);
  }
  take_sections(layout);
  rebuild_slots();
  st.form_width = form_width(d.form_size);
  st.highest_stored = highest;
  st.last_sequence = highest;
  return true;
}

}  // namespace

dsg::FormatLookup find_report() {
  dsg::DesignerState& st = dsg::designer_state();
  g_found = dbs::ReportFormat{};
  switch (dbs::read_report_format(st.format_file, st.block_id, st.name, g_found)) {
    case dbs::ReportReadResult::kMissing:
      return dsg::FormatLookup::kMissing;
    case dbs::ReportReadResult::kNotHeader:
      return dsg::FormatLookup::kNotHeader;
    case dbs::ReportReadResult::kFound:
      break;
  }
  // The password is built with an explicit length, since a field filled to its full width has no
  // room for a terminator.
  const std::string stored(g_found.header.password, dbs::kRfPasswordWidth);
  return stored == padded(st.password, dbs::kRfPasswordWidth) ? dsg::FormatLookup::kFound
                                                               : dsg::FormatLookup::kWrongPassword;
}

bool load_report_items() {
  dbs::ReportLayout layout;
  dbs::decode_report_format(g_found, layout);
  return take_layout(layout);
}

void start_new_report() {
  report_design_reset();
  // The designer keeps its own copy of the form width, so it has to be set again from the default
  // form size after the reset.
  dsg::designer_state().form_width = form_width(report_design().form_size);
}

// Offers the block's reports one by one until the user answers Y. `name` needs room for
// kRfNameWidth characters and a terminator; without a Y, both buffers stay as they were.
bool browse_reports(char* name, char* password) {
  dsg::DesignerState& st = dsg::designer_state();
  dbs::ReportFormatRecord rec;
  dbs::report_format_clear(rec);
  dbs::FieldDesc fields[dbs::kRfFieldListSize];
  dbs::report_format_fields(rec, fields);
  const std::string block = padded(st.block_id, dbs::kRfBlockWidth);
  const std::string key = dbs::report_format_key(block, name, 1);
  // A report under exactly the typed name comes first; read_next goes on after it.
  bool have = dbs::read_by_key(st.format_file, fields, key.c_str()) == 0;
  if (!have) have = dbs::read_next(st.format_file, fields) == 0;
  for (; have; have = dbs::read_next(st.format_file, fields) == 0) {
    // Another block ID ends the search, while a record of another kind is only skipped.
    if (std::string_view(rec.block_id, dbs::kRfBlockWidth) != block) break;
    if (rec.kind[0] != 'R') continue;
    dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
    dbs::show_text(24, 30, "Use Report ");
    dbs::show_text(24, 41, rec.name);
    dbs::show_text(0, 0, "? ");
    char reply[2] = "N";
    dbs::field_input(0, 0, reply,
                     dbs::kFieldSingle | dbs::kFieldUpper | dbs::kFieldShow | dbs::kFieldRestore);
    if (reply[0] != 'Y') continue;
    std::memcpy(name, rec.name, dbs::kRfNameWidth);
    name[dbs::kRfNameWidth] = '\0';
    // The password is only read here; find_report() does the comparing.
    if (!plat::is_blank_text(rec.password, dbs::kRfPasswordWidth)) {
      dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
      dbs::show_text(24, 30, "Password: ");
      dbs::field_input(0, 0, password, dbs::kFieldNoEcho);
    }
    dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
    return true;
  }
  dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
  return false;
}

bool save_report() {
  dsg::DesignerState& st = dsg::designer_state();
  ReportDesign& d = report_design();
  // Asked before anything is written, so a refusal leaves the stored report as it was.
  if (!ask_starting_rows()) return false;
  dsg::prompt_row23(27, "Report is being saved ...");

  dbs::ReportLayout layout;
  layout.block_id = st.block_id;
  layout.name = st.name;
  layout.password = st.password;
  layout.page_length = d.page_length;
  layout.form_size = d.form_size;
  layout.break_levels = d.break_levels;
  layout.header_lines = d.start[dbs::kRfSectionDetail] - 1;
  // Without break levels the detail runs to the last line, otherwise to the line before level 1.
  // Starts 4 and 7 give 3 detail lines; equal starts give 0.
  const int detail_end = d.break_levels > 0 ? d.start[dbs::kRfSectionFirstLevel] - 1 : d.last_line;
  layout.detail_lines = std::max(detail_end - d.start[dbs::kRfSectionDetail] + 1, 0);
  for (int k = 0; k < dbs::kRfMaxLevels; ++k) {
    layout.breaks[k] = d.breaks[k];
    layout.starting_row[k] = d.starting_row[k];
  }
  for (const std::string& t : d.items) {
    if (!is_live(t)) continue;
    const Item it = parse_item(t);
    dbs::ReportItem r;
    r.sequence = it.sequence;
    r.kind = it.kind;
    r.section = it.section;
    r.line = it.line;
    r.column = it.column;
    r.number = it.kind == 'P' ? 0 : it.number;
    r.slot = it.slot;
    r.text = plat::rtrim(it.text);
    layout.items.push_back(r);
  }
  // Only the number matters here: the writer makes the empty lines again from the gaps between
  // items and reuses these numbers.
  for (int number : d.empty_line_numbers) {
    dbs::ReportItem r;
    r.sequence = number;
    r.kind = 'S';
    r.number = dbs::kRfSpecialEmptyLine;
    layout.items.push_back(r);
  }

  std::string error;
  if (!dbs::write_report_format(st.format_file, layout, error)) {
    dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
    // Cut to 79 characters so that the message fits on row 24.
    error.resize(std::min<size_t>(error.size(), 79));
    dbs::show_text(24, 1, error.c_str());
    dbs::screen_control(24, 1, 0, dbs::kOpPause | dbs::kOpClearLine);
    return false;
  }
  dsg::flash(23, 27, "Report saved successfully");

  // The table again as stored, with the numbers and empty lines the save dealt.
  const int top = st.top_line, left = st.left_col;
  g_found = dbs::ReportFormat{};
  if (dbs::read_report_format(st.format_file, st.block_id, st.name, g_found) ==
      dbs::ReportReadResult::kFound) {
    // Loading again drops the deleted entries from the table and picks up the numbers as stored.
    // The window origin is put back afterwards, so the user stays at the same place.
    load_report_items();
  }
  st.top_line = top;
  st.left_col = left;
  st.new_format = false;
  st.highest_stored = st.last_sequence;
  paint_window();
  return true;
}

}  // namespace rep
