// fatal: the single way an operation that cannot continue leaves for the restart point, and
// the one list of the run statuses it carries.
//
// Each program has one restart point: its main loop catches RestartSignal and acts on the
// run status it carries: the file layer's failures (4, 7 to 13), the print path's (5), and
// the statuses that steer the runtime's loop (1, 3, 6, 101, 1001, 1002, 1003). No status is
// returned through the call chain; expected outcomes (not found, end of file, refused) are
// ordinary results. Every status has one named constant below; no call site uses a number.
//
// fatal() never returns. Code that holds resources across a call that may end in fatal()
// keeps them in the program-wide state structs, which the restart path resets, or in guards
// whose destructors release them.
#pragma once

namespace dbs {

// The run statuses. A line each: who raises it and what the main loop does with it.
inline constexpr int kFatalNoScreen = 1;        // no usable screen: end the run
inline constexpr int kFatalLeaveScreen = 3;     // F1 at the screen prompt: end the run
inline constexpr int kFatalNotOpened = 4;       // a file could not be opened (S001): end
inline constexpr int kFatalPrint = 5;           // print destination unusable (S012): resume
inline constexpr int kFatalReportEnd = 6;       // a report run ended the program: end
inline constexpr int kFatalIo = 7;              // read, write or seek failure, no memory (S006)
inline constexpr int kFatalAppend = 8;          // an appended record could not be written (S021)
inline constexpr int kFatalNoCurrent = 9;       // rewrite without a current record (S022)
inline constexpr int kFatalDuplicate = 10;      // add of a key already in the index (S023)
inline constexpr int kFatalKeyLength = 11;      // bad key length of an index (S024)
inline constexpr int kFatalDamagedNode = 12;    // damaged index node (S026)
inline constexpr int kFatalDamagedRecord = 13;  // damaged data record (S025)
inline constexpr int kFatalReloadScreen = 101;  // load the screen again
inline constexpr int kFatalRedraw = 1001;       // repeat the command set-up and redraw
inline constexpr int kFatalBackToCommand = 1002;  // back to the command line, no repaint
inline constexpr int kFatalQuit = 1003;         // F10, or an unknown file name: end the run

// The constant's name without its "kFatal" prefix ("Io", "DamagedNode"), or "unknown" for a
// number that is none of the above.
constexpr const char* fatal_name(int status) {
  switch (status) {
    case kFatalNoScreen: return "NoScreen";
    case kFatalLeaveScreen: return "LeaveScreen";
    case kFatalNotOpened: return "NotOpened";
    case kFatalPrint: return "Print";
    case kFatalReportEnd: return "ReportEnd";
    case kFatalIo: return "Io";
    case kFatalAppend: return "Append";
    case kFatalNoCurrent: return "NoCurrent";
    case kFatalDuplicate: return "Duplicate";
    case kFatalKeyLength: return "KeyLength";
    case kFatalDamagedNode: return "DamagedNode";
    case kFatalDamagedRecord: return "DamagedRecord";
    case kFatalReloadScreen: return "ReloadScreen";
    case kFatalRedraw: return "Redraw";
    case kFatalBackToCommand: return "BackToCommand";
    case kFatalQuit: return "Quit";
    default: return "unknown";
  }
}

struct RestartSignal {
  int status;
};

[[noreturn]] inline void fatal(int status) { throw RestartSignal{status}; }

}  // namespace dbs
