// report_run: one report run, fed record by record.
//
// The Report command loads a stored report format (report_take_format), asks its questions,
// and then the scan drives the run: report_banner() once before the first record,
// report_record() for each selected record (its fields in the screen's record buffers),
// end_report() at the end, interrupted or not. The run's state is report_run()
// (report_state.h); the lines are printed by report_lines.h.
//
// Control breaks nest: level 1 is the innermost. For each record the levels are tested from
// the highest down; the first whose break field differs from its saved text closes levels 1
// to L (their closing sections printed innermost first, then their totals reset). A level
// without a break field (the END level) closes only at the end of the report and so carries
// grand totals. A total slot of field 0 counts records, of field -1 counts the groups of the
// level below (starting at 1 for the group in progress), of any other field adds the field's
// value.
#pragma once

#include <string>

#include "sysfiles/report_format.h"

namespace dbrun {

// How the items of a stored report format went into the run.
enum class ReportTake {
  kTaken,       // items, break fields and totals are set up
  kTooMany,     // more than kReportMaxItems items (A019)
  kNoItems,     // no item at all (A017)
};

// Sets up the run from a report format read from the store: header values (page length
// kReportNoPageBreaks when 0 or below the detail lines), the item texts, break fields, total
// slots and their start values, the line and page counts, the break reset. Leaves the name,
// password, title, destination and letters as they are. needs_title is set when a title,
// heading 80 or heading 132 special is among the items.
ReportTake report_take_format(const dbs::ReportFormat& format);

// The progress line (or, for the screen, the cleared report window) and, unless the report is
// on the screen or on special forms, the banner page.
void report_banner();

// One selected record: the record-read hook (0 skips the record), the control breaks with the
// sequence check, the totals, the detail section. Returns false when the user answered the
// sequence check with anything but Y: the caller ends the report at once (end_report).
bool report_record();

// Level 0 resets the saved break values; levels 1..3 close the levels up to that one.
void control_break(int level);

// The closing sections (or the no-records line), the trailer and the form feed; for the
// screen the "finished viewing" wait. The run's items are released. When any write to the
// print file or device failed, ends through fatal(kFatalPrint) once all of that is done.
void end_report();

}  // namespace dbrun
