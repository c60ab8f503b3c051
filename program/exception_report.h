// exception_report: the printed report of a process run over many records: a heading that
// names the process, one line per record a process routine could not handle, and a trailer
// with the run's counts.
//
// The report goes to the print handle of the current destination (print_route.h). When the
// destination is the screen or none, the heading switches it to the port's spool file
// ("%sP%s.PRT" of the system directory and the port identifier, appended to), and the
// destination stays the spool file afterwards. The writer never closes the print file.
//
// Exception line columns (fixed widths, cut or blank-padded):
//   file name 7, record ID 15, error field 3, error value 15, problem 20, level 1.
//
// The counts of the trailer come from the process run (process_tally()); the writer does not
// count exception lines itself, the caller raises exception_count for every line it logs.
// Every failure to open or write the report ends the operation through fatal(kFatalPrint), the print
// error, whose report names the destination.
#pragma once

namespace dbs {

inline constexpr int kExceptionHeading = -1;
inline constexpr int kExceptionTrailer = -2;
inline constexpr int kExceptionNonNumeric = 1;   // problem "NON-NUMERIC DATA"
inline constexpr int kExceptionNotOnFile = 2;    // problem "RECORD NOT ON FILE"

// The counters of the process run the report summarises, one per program.
struct ProcessTally {
  long read_count = 0;       // records read
  long processed_count = 0;  // records the process routine handled
  int exception_count = 0;   // exception lines logged
  char subcommand = ' ';     // the current subcommand letter, shown after "(P" in the heading
};

ProcessTally& process_tally();
void process_tally_reset();

// code kExceptionHeading: opens the report and writes the heading; a = process name.
// code kExceptionTrailer: writes the trailer from process_tally().
// any other code: logs one line, a = file name, b = record ID, c = error field, d = error
// value, level = the caller's severity letter (printed unchanged); the problem is
// "NON-NUMERIC DATA" for 1, "RECORD NOT ON FILE" for 2, else the first 20 characters of text.
// Arguments a code does not use may be null.
void exception_report(int code, const char* a, const char* b, const char* c, const char* d,
                      const char* text, char level);

}  // namespace dbs
