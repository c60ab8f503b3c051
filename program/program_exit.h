// program_exit: the fatal-error report and the orderly end of every program.
//
// An operation that cannot continue leaves through dbs::fatal(number) for the program's one
// restart point; the main program passes the number to report_fatal(), which shows the
// failure and decides how the program goes on:
//
//   number            report                                   then
//   101, 1001, 1002   none                                     resume
//   5                 S012 with the destination's target name  destination 0; resume as 1001
//   1, 3, 6, 1003     none                                     end
//   4                 S001 with the path (the message file     status "FILE MISSING"; end
//                     itself: two fixed texts instead)
//   7                 S006                                     status "I/O ERROR   "; end
//   8 / 9 / 10        S021 / S022 / S023                       status "I/O ERROR   "; end
//   11                S024 with the path                       status "I/O ERROR   "; end
//   12 / 13           S026 / S025                              status "I/O ERROR   "; end
//   any other         S020 with the number ("%d")              status "BAD LONGJMP "; end
//
// "End" sets exit_state().quit; the main loop then leaves and calls program_exit(). While it
// reports, a program whose call block names a screen attribute uses attribute 12 (light red
// on black) and switches back to the call block's attribute afterwards.
//
// program_exit(): status "NORMAL TERM " unless a failure wrote another status; "Exiting " and
// the title on row 24; the main data file's record count in the location file A03B raised by
// the records added and lowered by those deleted; the nine activity counters into the call
// block; the print handle and every file closed; the call block handed back; a partial
// record that an add cut from the end of a data file during the run named on stderr. The process
// then ends with exit code 0, or with 1 and a line on stderr when the call block cannot be
// handed back (also when the program got no call-block argument). The end goes through
// exit_state().exit_fn, so a test can run program_exit in process.
//
// The location file A03B and its record layout are the file manager's (ixfile.h).
#pragma once

#include <string>

namespace dbs {

struct IxFile;

// The attribute of the fatal-error report on a coloured screen.
inline constexpr int kFatalReportAttr = 12;

// The fixed texts shown when the message file itself is missing.
inline constexpr const char* kMissingMessageFileText =
    "The System Message File is missing, or you've run out of file handles.";
inline constexpr const char* kContactSystemControlText = "Please Contact System Control...";

struct ExitState {
  int quit = 0;      // nonzero ends the main loop
  int added = 0;     // records added, changed and deleted during the run
  int changed = 0;
  int deleted = 0;
  // A03B key of the program's main data file (file-name prefix + code); empty: no update.
  std::string main_file_key;
  // The program's open location file; null: program_exit opens A03B itself.
  IxFile* location_file = nullptr;
  // Ends the process; null means std::exit. A replacement that returns makes program_exit
  // return the exit code instead.
  void (*exit_fn)(int) = nullptr;
};

ExitState& exit_state();
void exit_state_reset();

// Reports run status `number` as the table above says and returns the status the main
// program goes on with: 1001 for 5, else `number`. 0 reports nothing.
int report_fatal(int number);

// The orderly end (see above). Returns the exit code only when exit_fn returns.
int program_exit();

// The end of an interrupted run (terminal hang-up, SIGTERM, an exhausted key script), for a
// program's shutdown hook: the A03B count, the counters, every file closed with its index
// changes written, and the call block handed back with its status as it stands, so the caller
// sees that the run did not end normally. The process exit code stays the interruption's.
void interrupted_end();

}  // namespace dbs
