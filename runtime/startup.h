// startup: the runtime's frame: the program entry with its restart point and main loop, the
// one-time start-up sequence, and the lookup runtime's key return.
//
// runtime_main loads the call block, then loops: the restart point is a try block whose
// RestartSignal carries the run status (storage/fatal.h). A nonzero status goes to
// report_fatal (program/program_exit.h), which may end the run (exit_state().quit) or turn 5
// into 1001. The status then decides where the loop resumes:
//   below 1001  load a screen, paint it, run the command loop
//   1001        repaint the current screen, run the command loop
//   1002        run the command loop without repainting
// F1 at the command prompt returns to screen loading; F10 (1003) and the statuses that
// report_fatal ends with leave the loop. At the end the dictionary tables are freed and
// program_exit hands the call block back.
//
// Lookup variant (QVLKUP): needs a second argument "*%x-%x" naming the caller's 50-byte key
// return area, else it ends at once with exit code 4. Every time the restart point is reached
// with a nonzero status, and once more before program_exit, the current key text is copied
// there (its length, no terminator). It removes the lookup handler after start-up and every
// restart, and after every screen load offers only Inquire and Show, with restricted-records
// and keep-data 'Y'.
//
// A hang-up, SIGTERM or an exhausted key script ends the run in order through a shutdown
// hook: key return, print handle and files closed, call block handed back.
#pragma once

#include <string>

#include "runtime/runtime_state.h"

namespace dbrun {

// Exit code of the lookup runtime started without its key return argument.
inline constexpr int kLookupArgumentExit = 4;
// Exit code when the console cannot be started or the call block argument is refused.
inline constexpr int kStartFailureExit = 1;
// Exit code of a start without a call-block argument, or with one that names no call-block
// file: the usage goes to stderr and nothing is created.
inline constexpr int kUsageExit = 2;

// The program's usage (first argument, how to start it through `dbtool run`) and, with
// `full`, what --help adds: the arguments, the keys that matter first and the settings the
// program reads.
std::string runtime_usage(Variant variant, bool full);

// Checks the arguments before anything starts. Returns -1 when the run may go on; otherwise
// the exit code, with the usage or the help already written (to stderr, or to stdout for
// --help / -h, which ends with 0). A first argument that is neither a "*%x-%x" address nor an
// existing regular file is refused with kUsageExit, so that a mistyped option never becomes
// a call-block file.
int check_runtime_arguments(int argc, char** argv, Variant variant);

// Resets every program-wide state of the layers below (dbs::reset_program_state) and the
// runtime's own, for the given variant. runtime_main calls it first; tests call it between
// cases.
void reset_runtime(Variant variant);

// The program entry of both variants. Returns the process exit code (program_exit normally
// ends the process itself).
int runtime_main(int argc, char** argv, Variant variant);

// The start-up sequence: terminal, colours, node cache, restriction code, "Opening Files...",
// A03B and (dbrun) A05B, the dictionary load, the lookup files, the Block ID text, the A03B
// key of the data file, the data file, and (dbrun) the data file's path in the call block.
// Failures leave through fatal (4 file missing, 1003 unknown file or dictionary error).
void runtime_startup();

// Copies the current key text into the caller's key return area (lookup variant only; does
// nothing without a key return area).
void return_key();

}  // namespace dbrun
