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
//
// report_command is the whole Report command on the seek: the file and the criteria, the load
// above, the banner, the scan handing each selected record to the report, the end of the
// report in the seek's summary, and then back to the command line through the restart point
// (kFatalRedraw after a report on the screen, which is painted again, else
// kFatalBackToCommand). A sequence check answered with anything but Y ends the report at once
// with its closing sections and trailer, and returns with the screen painted again.
#pragma once

#include "runtime/seek.h"

namespace dbrun {

inline constexpr int kReportAttempts = 3;
inline constexpr const char* kStatusNoReportOk = "NO REPORT OK";

void load_report_format();

// The scan's action for Report: one selected record into the report.
ScanStep report_record_action(const char* key_text);

void report_command(const char* key_text);

}  // namespace dbrun
