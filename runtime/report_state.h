// report_state: the state of one report run and the stream its lines are printed to.
//
// A report run lives for one Report command: report_take_format() fills it from a stored
// report format, the scan hands it one record at a time, end_report() closes it. Everything
// the run keeps is in the one ReportRun of the program (report_run()); report_run_reset()
// puts every field back to its start value (the program start, and tests).
//
// Item texts (at most kReportMaxItems, each at most kReportItemSize characters) are built from
// the stored records when the report is loaded; numbers are decimal text:
//
//   'P'  'P' section line "%02d" column "%03d" text
//   'V'  'V' section line "%02d" column "%03d" field "%03d" print format   (data field)
//   'O'  'O' ...the same...                                                 (other field)
//   'S'  'S' section line "%02d" column "%03d" type "%03d" print format
//   'T'  'T' section field "%3d" line "%02d" column "%03d" level "%1d" slot "%1d" format
//   'X'  a 'V' or 'O' page-header item with X in its format, after the first page header
//
// The section is a digit: '1' page header, '2' detail, '3'..'5' the closing sections of break
// levels 1..3. Items stand in section order. Stored lines: 0 the current line, 99 the next
// line, anything else that line of the page.
//
// Where the lines go: the print handle of the current destination (print_route.h), or, for the
// screen, a pager that scrolls the report in rows 3 to 22 and waits on row 24 each time the
// window holds nothing but unread lines, so no line scrolls away unread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbrun {

inline constexpr int kReportMaxItems = 100;
inline constexpr int kReportItemSize = 30;
inline constexpr int kReportLevels = 3;
inline constexpr int kReportSlots = 5;
inline constexpr int kReportBreakValueSize = 50;
inline constexpr int kReportTitleWidth = 40;
inline constexpr int kReportNameWidth = 6;
inline constexpr int kReportNoPageBreaks = 9999;  // page length of a report without breaks
inline constexpr int kTotalCountGroups = -1;      // a total slot that counts groups below
inline constexpr int kTotalCountRecords = 0;      // a total slot that counts records
inline constexpr size_t kReportBufferSize = 16384;

// Rows of the screen the pager uses.
inline constexpr int kPagerTop = 3;
inline constexpr int kPagerBottom = 22;
inline constexpr const char* kPagerPrompt = "Tap ENTER to see the next part of the report. ";
inline constexpr int kPagerPromptColumn = 18;

struct ReportPager {
  int row = kPagerTop;  // where the next character goes
  int col = 1;
  int unread = 1;       // window rows written since the last wait (the current one counts)
};

struct ReportRun {
  char name[kReportNameWidth + 1] = "      ";
  char password[kReportNameWidth + 1] = "      ";
  char title[kReportTitleWidth + 1] = {};
  std::vector<std::string> items;

  int page_length = kReportNoPageBreaks;
  int detail_lines = 0;
  int break_levels = 0;  // 0..3
  int form_size = 1;     // 1, 2 or 3 (special forms)
  bool needs_title = false;

  // Index 0..2 = break levels 1..3; slots 0..4 = total slots 1..5.
  int break_field[kReportLevels] = {};  // 0: the level closes only at the end of the report
  std::string saved_break[kReportLevels];
  int total_field[kReportLevels][kReportSlots] = {};
  double totals[kReportLevels][kReportSlots] = {};

  int page_number = 0;
  int current_line = -1;  // -1 until the first output of the run
  int current_column = 1;
  char last_section = ' ';
  char sequence_check = 'Y';
  char report_ending = 'N';
  char first_record_done = 'N';
  std::string start_time = "00:00:00";
  long selected = 0;  // records printed

  int destination = 5;        // the print destination the run prints to
  char command = 'R';         // command and subcommand letters, for the banner page
  char subcommand = ' ';
  bool print_failed = false;  // a write to the print handle failed
  ReportPager pager;
  std::string pending;        // printed, not yet written to the print handle
};

ReportRun& report_run();
void report_run_reset();

// Prints `text` to the run's destination (the pager for the screen). Output to a file or
// device is gathered in the run's buffer and written in blocks of kReportBufferSize, and
// whenever report_flush() is called: at every new page, before every question to the user
// and at the end of the run. A failed write sets print_failed; the run goes on so that it
// still ends in order.
void report_print(std::string_view text);
void report_flush();

// The text of field `field` of the screen's record (empty for a number the block lacks).
std::string report_field_text(int field);

}  // namespace dbrun
