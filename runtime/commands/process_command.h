// process_command: Process, the query that hands every selected record, read in key order,
// to a process routine the installation linked in (runtime/process_routines.h).
//
// One run: the criteria; the choice of the process (asked only when process 2 or 3 is
// offered; else process 1 runs); its name from the block's record in the counter file
// (three 40-character names at offsets 236, 276 and 316), shown reverse-video on row 23; the
// confirmation; the start routine; the progress line "Records read = ... Records processed
// = ..." and the exception report's heading; the record routine per selected record, the
// counts on row 24 as they change; then the end routine, the report's trailer, and the
// command line with the screen painted again.
//
// A number not offered asks again after E023; a block without a counter record ends the
// command after S014; an N to the confirmation ends it before anything is read.
#pragma once

#include "runtime/seek.h"

namespace dbrun {

inline constexpr int kProcessNameOffsets[3] = {236, 276, 316};
inline constexpr int kProcessNameLength = 40;

// Chooses the process, shows its name, confirms and calls the start routine. Leaves through
// the restart point (back to the command line) after S014 or an N.
void prepare_process();
// The progress line of P and the exception report's heading.
void process_banner();
// The action of the scan for one selected record.
ScanStep process_record(const char* key_text);
// The end routine, the report's trailer, row 24 cleared.
void finish_process();

void process_command(const char* key_text);

}  // namespace dbrun
