/*
 * Turns a stored report format into run state, then adds up and prints totals as records arrive.
 * report_take_format must come first: it packs format records into item texts that the line
 * printing unpacks by offset, and it clears counts, breaks and totals. report_record then compares
 * the break fields, lets control_break print and reset finished groups, and only afterwards adds
 * the new record. end_report closes the groups still open and releases the items, so another run
 * needs a format taken again. All of it works on the shared report_run() state.
 */
#include "runtime/report_run.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "program/print_route.h"
#include "storage/fatal.h"
#include "runtime/report_lines.h"
#include "runtime/report_state.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/messages.h"
#include "terminal/field_input.h"
#include "terminal/screen.h"

namespace dbrun {

namespace {

template <size_t N>
int number_of(const char (&field)[N]) {
  return dbs::rf_number(std::string_view(field, N - 1));
}

template <size_t N>
std::string text_of(const char (&field)[N]) {
  return plat::rtrim(std::string_view(field, N - 1));
}

// The closing sections of levels 1..level, innermost printed first.
const char* closing_sections(int level) {
  // print_sections works from the last digit back, so "543" prints section 3, then 4, then 5.
  switch (level) {
    case 1: return "3";
    case 2: return "43";
    case 3: return "543";
    default: return "";
  }
}

void reset_totals(ReportRun& r, int levels) {
  for (int l = 0; l < levels && l < kReportLevels; ++l) {
    for (int s = 0; s < kReportSlots; ++s) {
      // A group counter starts at 1 because control_break adds to it only at a change: groups A, B
      // and C inside one outer group give 1, then 2, then 3.
      r.totals[l][s] = r.total_field[l][s] == kTotalCountGroups ? 1.0 : 0.0;
    }
  }
}

std::string break_text(const ReportRun& r, int level) {
  if (r.break_field[level] == 0) return {};
  std::string t = report_field_text(r.break_field[level]);
  // The new text and the saved one both pass through this cut, so a long value does not differ
  // from its own saved copy.
  if (t.size() > static_cast<size_t>(kReportBreakValueSize)) t.resize(kReportBreakValueSize);
  return t;
}

void print_text(const char* format, const std::string& a, const std::string& b) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, a.c_str(), b.c_str());
  report_print(buf);
}

}  // namespace

ReportTake report_take_format(const dbs::ReportFormat& format) {
  ReportRun& r = report_run();
  const dbs::ReportFormatRecord& h = format.header;
  r.page_length = number_of(h.page_length);
  r.detail_lines = number_of(h.detail_lines);
  r.break_levels = number_of(h.break_count);
  if (r.break_levels < 0 || r.break_levels > kReportLevels) r.break_levels = 0;
  r.form_size = number_of(h.form_slot);
  if (r.form_size < 1 || r.form_size > 3) r.form_size = 1;
  // A page shorter than the detail lines would call for a header before every record, so page
  // breaks are turned off instead.
  if (r.page_length <= 0 || r.page_length < r.detail_lines) r.page_length = kReportNoPageBreaks;
  // The value -1 tells print_sections that nothing is printed yet, which brings out the first page
  // header.
  r.current_line = -1;
  r.current_column = 1;
  r.page_number = 0;
  r.last_section = ' ';
  r.selected = 0;
  r.needs_title = false;
  control_break(0);

  r.items.clear();
  for (int l = 0; l < kReportLevels; ++l) {
    r.break_field[l] = 0;
    for (int s = 0; s < kReportSlots; ++s) r.total_field[l][s] = kTotalCountRecords;
  }
  for (const dbs::ReportFormatRecord& rec : format.records) {
    const char kind = rec.kind[0];
    const char section = rec.section[0];
    const int line = number_of(rec.line), column = number_of(rec.column);
    const int number = number_of(rec.number);
    const std::string text = text_of(rec.text);
    char item[96];
    item[0] = '\0';
    switch (kind) {
      case 'P':
        std::snprintf(item, sizeof item, "%c%c%02d%03d%s", kind, section, line, column,
                      text.c_str());
        break;
      case 'V':
      case 'O':
      case 'S':
        std::snprintf(item, sizeof item, "%c%c%02d%03d%03d%s", kind, section, line, column,
                      number, text.c_str());
        if (kind == 'S' && (number == dbs::kRfSpecialTitle ||
                            number == dbs::kRfSpecialHeading80 ||
                            number == dbs::kRfSpecialHeading132)) {
          r.needs_title = true;
        }
        break;
      case 'B': {
        const int level = number_of(rec.level);
        if (level >= 1 && level <= kReportLevels) r.break_field[level - 1] = number;
        // A break record only sets the field of its level and yields no item.
        continue;
      }
      case 'T': {
        const int level = number_of(rec.level), slot = number_of(rec.form_slot);
        if (level < 1 || level > kReportLevels || slot < 1 || slot > kReportSlots) continue;
        std::snprintf(item, sizeof item, "%c%c%3d%02d%03d%1d%1d%s", kind, section, number, line,
                      column, level, slot, text.c_str());
        r.total_field[level - 1][slot - 1] = number;
        break;
      }
      default:
        continue;
    }
    // Tested before the add, so exactly kReportMaxItems items still fit; one more discards them
    // all.
    if (static_cast<int>(r.items.size()) >= kReportMaxItems) {
      r.items.clear();
      return ReportTake::kTooMany;
    }
    std::string t(item);
    if (t.size() > static_cast<size_t>(kReportItemSize)) t.resize(kReportItemSize);
    r.items.push_back(t);
  }
  r.sequence_check = 'Y';
  r.report_ending = 'N';
  if (r.items.empty()) return ReportTake::kNoItems;
  reset_totals(r, kReportLevels);
  return ReportTake::kTaken;
}

void report_banner() {
  ReportRun& r = report_run();
  if (r.destination == dbs::kDestScreen) {
    dbs::screen_control(3, 1, 0, dbs::kOpClearBelow);
    r.pager = ReportPager{};
  } else {
    dbs::screen_control(23, 1, 0, dbs::kOpClearLine);
    dbs::show_text(24, 22, "(Report printing is in progress...)");
    dbs::show_text(24, 71, "Page");
  }
  if (r.form_size == 3 || r.destination == dbs::kDestScreen) return;

  // The box spans columns 20 to 60: the width of each piece carries on from the one before, as 20
  // + 25 + 15 = 60 in the title row. No line is counted here, so current_line stays at -1 and the
  // page header still comes out before the first section.
  const std::string dashes(39, '-');
  char buf[256];
  std::snprintf(buf, sizeof buf, "\n\n\n\n\n\n\n\n\n\n%20c", '*');
  report_print(std::string(buf) + dashes);
  std::snprintf(buf, sizeof buf, "+\n%21s%39c\n", "***", '|');
  report_print(buf);
  std::snprintf(buf, sizeof buf, "%22s%38c\n", "*****", '|');
  report_print(buf);
  std::snprintf(buf, sizeof buf, "%20c%25s%15c\n", '|', "R E P O R T", '|');
  report_print(buf);
  std::snprintf(buf, sizeof buf, "%20c%40c\n", '|', '|');
  report_print(buf);
  std::snprintf(buf, sizeof buf, "%20c%40c\n%20c", '|', '|', '+');
  report_print(std::string(buf) + dashes);
  std::snprintf(buf, sizeof buf, "+\n%20c%13s  %s%15c\n", '|', "FOR:",
                dbs::cb_user_name().c_str(), '|');
  report_print(buf);
  std::snprintf(buf, sizeof buf, "%20c%14s %2.2s/%s/%s%17c\n", '|', "DATE:",
                dbs::cb_month().c_str(), dbs::cb_day().c_str(), dbs::cb_year().c_str(), '|');
  report_print(buf);
  std::snprintf(buf, sizeof buf, "%20c%14s %s%17c\n", '|', "TIME:", r.start_time.c_str(), '|');
  report_print(buf);
  std::snprintf(buf, sizeof buf, "%20c%14s %s (%c%c)%14c\n", '|', "REPT:", r.name, r.command,
                r.subcommand, '|');
  report_print(buf);
  std::snprintf(buf, sizeof buf, "%20c%42s\n", '|', "*****");
  report_print(buf);
  std::snprintf(buf, sizeof buf, "%20c%41s\n%20c", '|', "***", '+');
  report_print(std::string(buf) + dashes + "*");
}

bool report_record() {
  ReportRun& r = report_run();
  if (auto hook = dbs::runtime_hooks().record_read; hook != nullptr && hook() == 0) return true;

  for (int level = r.break_levels; level >= 1; --level) {
    if (r.break_field[level - 1] == 0) continue;
    // Values compare as text, so "9" followed by "10" counts as a step back and raises the
    // question. A Y turns the check off for the rest of the run.
    const int cmp = break_text(r, level - 1).compare(r.saved_break[level - 1]);
    if (cmp < 0 && r.sequence_check == 'Y') {
      report_flush();
      if (dbs::show_message("A028", "") != 'Y') return false;
      r.sequence_check = 'N';
    }
    if (cmp != 0) {
      control_break(level);
      // One call is enough, since closing this level closes the ones below it too.
      break;
    }
  }

  // Added after any break, so the closing sections show the finished group without this record.
  // Field text that is no number adds 0.
  for (int l = 0; l < r.break_levels; ++l) {
    for (int s = 0; s < kReportSlots; ++s) {
      const int field = r.total_field[l][s];
      if (field == kTotalCountGroups) continue;
      r.totals[l][s] +=
          field == kTotalCountRecords ? 1.0 : std::atof(report_field_text(field).c_str());
    }
  }
  // A format without detail lines prints nothing here until a closing section has started the
  // output.
  if (r.detail_lines > 0 || r.current_line != -1) print_sections("2");
  ++r.selected;
  return true;
}

void control_break(int level) {
  ReportRun& r = report_run();
  if (level == 0) {
    for (std::string& s : r.saved_break) s.clear();
    r.first_record_done = 'N';
    return;
  }
  if (r.first_record_done == 'N') {
    // The first record has no group before it to close, so it only fills the saved values.
    for (int l = 0; l < kReportLevels; ++l) r.saved_break[l] = break_text(r, l);
    r.first_record_done = 'Y';
    return;
  }
  if (level < r.break_levels) {
    for (int s = 0; s < kReportSlots; ++s) {
      // The level counts from 1 and the array from 0, so this index is the next level up: closing
      // level 1 adds a group to level 2.
      if (r.total_field[level][s] == kTotalCountGroups) r.totals[level][s] += 1.0;
    }
  }
  print_sections(closing_sections(level));
  // The closing sections print these totals, so the reset has to come after them. Levels above
  // this one keep their totals and saved values, as their groups go on.
  reset_totals(r, level);
  for (int l = level - 1; l >= 0; --l) r.saved_break[l] = break_text(r, l);
}

void end_report() {
  ReportRun& r = report_run();
  // Set before the closing sections are printed, so that special item 12 adds no further page
  // header.
  r.report_ending = 'Y';
  if (auto hook = dbs::runtime_hooks().report_end; hook != nullptr) hook();
  if (r.selected == 0) {
    report_print("\n\n\n\n\n  No records found which meet specified criteria.");
  } else if (r.break_levels > 0) {
    print_sections(closing_sections(r.break_levels));
  }
  if (r.form_size != 3) {
    print_text("\n\n  ------------------ END OF REPORT # %s-%s", dbs::cb_prefix(),
               dbs::cb_block_id());
    print_text("  (%s) --------------------\n\n", r.name, "");
  }
  report_flush();
  if (r.destination == dbs::kDestScreen) {
    dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
    dbs::show_text(24, 25, "Tap ENTER when finished viewing.   ");
    char reply[2] = " ";
    dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldNoEcho);
  } else if (r.form_size != 3) {
    report_print("\f");
    report_flush();
  }
  // Released before the failure test, because fatal ends the command.
  r.items.clear();
  // A report that did not reach its file or device is not a report printed: the print
  // destination's failure ends the command (S012 names the target).
  if (r.print_failed) dbs::fatal(dbs::kFatalPrint);
}

}  // namespace dbrun
