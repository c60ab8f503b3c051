// cmdrun: turns a command file into a batch file.
//
// cmdrun_run takes the program's arguments (without the program name): the command file,
// the batch file and up to two options, of which only the first character counts, upper or
// lower case: U puts KEYIN answers in upper case, C sets video mode 3 (clearing the screen)
// before starting. The console must already be started. The run reads the command file
// line by line, copies the active ordinary lines to the batch file with substitution and
// carries out the control lines, and returns the exit code:
//   0  end of the command file, STOP, or a GOTO whose label does not exist
//   3  the key source ran out while an answer was being read
//   4  a file could not be opened, an error in the command file (reported with its line
//      number, after which one key is read), or IF blocks still open at the end
//   8  ABORT, Control-C typed at a KEYIN prompt, or a loop: more GOTOs back to an earlier
//      line than the jump-back limit (statements.h) without a KEYIN in between, reported
//      with the line of the GOTO; or a batch file that would pass the output limit
//      (run_state.h), reported with the line being written
// Both files are closed on every way out; the batch file keeps what was written. The state
// of the run stays in cmdrun_state() until the next run, for tests to inspect.
#pragma once

#include <string>
#include <vector>

namespace cmdrun {

int cmdrun_run(const std::vector<std::string>& args);

// Test seam: every later run may create at most `limit` variables (the six date and time
// variables included), so that running out of memory can be shown; negative: no limit.
void set_var_allocation_limit(int limit);

}  // namespace cmdrun
