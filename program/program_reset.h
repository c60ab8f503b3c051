// program_reset: the one reset of the program-wide state of every layer up to this one.
//
// Each layer keeps its state in plain structs with one instance each (the screen and key
// table, the open-file list and node cache, the named files, the call block, the message
// file, the dictionary and its hooks, print routing, the exit path, the status screens, the
// exception report's tally). A program calls reset_program_state() once at start, before it
// reads its call block; tests call it between cases, so several programs can run in one
// process. Files still open are closed without writing; nothing is allocated.
//
// The programs above (the runtime, the designers) reset their own state after this one.
#pragma once

namespace dbs {

void reset_program_state();

}  // namespace dbs
