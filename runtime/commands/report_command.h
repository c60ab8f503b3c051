// report_command: the Report command's preparation, run after the criteria are entered.
//
// load_report_format asks for a report format of the screen's block by name and password (F5
// at the name browses the block's reports one at a time), loads it from "A18B" into the
// report run (report_run.h), asks for the title when the layout prints one, and for printers
// asks the user to mount the paper (for special forms, with an alignment mark printed each
// time until the user says the forms sit right). The run's start time is taken last.
//
// A failed attempt (no report of that name, wrong password, not a header, too many items, no
// items) shows its message and counts; after the third the call block's status becomes
// "NO REPORT OK", the access note is shown and the program ends through fatal(kFatalReportEnd).
// The report format file is closed when the load ends, either way.
#pragma once

namespace dbrun {

inline constexpr int kReportAttempts = 3;
inline constexpr const char* kStatusNoReportOk = "NO REPORT OK";

void load_report_format();

}  // namespace dbrun
