// process_routines: the table through which an installation links its own record processing
// into the runtime, for the Process command.
//
// An installation fills a table of kProcessCount entries, one per process number (1 to 3),
// and installs it with install_process_routines() before it calls runtime_main(). Each entry
// has a name (the installation's own label; the name the user sees comes from the counter
// file), an availability flag ('Y' offers the process, anything else does not) and three
// routines, any of which may be null (an empty routine is skipped):
//   start   called once after the user confirmed the process, before the first record
//   record  called per selected record with the current record buffers (the dictionary's
//           field list) filled; returns 0 when it did not process the record, else not 0
//   end     called once after the scan, before the report's trailer
// A routine logs exceptions through exception_report() (program/exception_report.h) and
// raises process_tally().exception_count for each line it logs.
//
// Invariant: with no table installed (both shipped programs) the runtime keeps P off after
// every screen load; with one installed, P stays as the screen allows it.
#pragma once

#include <cstdint>

namespace dbrun {

inline constexpr int kProcessCount = 3;

struct ProcessRoutine {
  const char* name;
  char available;
  void (*start)();
  int16_t (*record)();
  void (*end)();
};

// Installs `table` (kProcessCount entries, kept by address for the program's life); null
// removes it.
void install_process_routines(const ProcessRoutine* table);

// True when an installation installed a table.
bool process_routines_installed();

// The entry of process `number` (1 to 3), or null outside that range or without a table.
const ProcessRoutine* process_routine(int number);

// True when process `number` has an entry whose availability flag is 'Y'.
bool process_available(int number);

}  // namespace dbrun
