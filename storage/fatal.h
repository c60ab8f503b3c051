// fatal: the single way an operation that cannot continue leaves for the restart point.
//
// Each program has one restart point: its main loop catches RestartSignal and acts on the
// run status it carries (the fatal numbers 4 and 7 to 13 of the file layer, 5 of the print
// path, 101, 1001, 1002, 1003 that steer the runtime). No status is returned through the
// call chain; expected outcomes (not found, end of file, refused) are ordinary results.
//
// fatal() never returns. Code that holds resources across a call that may end in fatal()
// keeps them in the program-wide state structs, which the restart path resets.
#pragma once

namespace dbs {

struct RestartSignal {
  int status;
};

[[noreturn]] inline void fatal(int status) { throw RestartSignal{status}; }

}  // namespace dbs
