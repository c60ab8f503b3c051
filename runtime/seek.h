// seek: the engine of every query command (a command letter with a subcommand): the file to
// search, the criteria typed by example into the screen's fields, the index decision, the
// scan that hands each selected record to the command's action, the closing summary and the
// end-of-command step that frees the port's subset files.
//
// One query command runs, in this order:
//   choose_seek_file()      the file menu; the subsets reserved when they are used
//   enter_criteria()        the criteria table and the index decision
//   (the command's own preparation and questions; F1/F2 still cancel)
//   show_banner()           the progress line; F1 and F2 unbound
//   run_scan(key, action)   every candidate record read, the restricted ones dropped, the
//                           criteria tested, the action called per selected record
//   finish_seek(summary)    the closing lines, end_of_command, the continue prompt
// A cancel (F1/F2 at a prompt, abandon_command) runs end_of_command and returns to the
// command line through the restart point. SeekCommand (below) guarantees the release on
// every other way out of the command, the restart point and the orderly end of the program
// included.
//
// Scan sources: 1 data file in physical order, 2 primary subset, 3 data file in key order,
// 4 secondary subset, 5 data file in key order from the index low bound up to the first key
// whose leading characters are above the high bound.
//
// Subsets: each port has two data-only files in the system directory, "<sysdir><port>P" and
// "<sysdir><port>S" (extension TXT), with the record layout of the screen's data file. The
// subset control file "A08B" holds one record per port (sysfiles/subset_control.h): its
// availability flag and the code of the data file whose records the subsets hold.
//
// A command that takes the subsets writes 'N' and keeps a claim on the flag's byte
// (storage/ixfile.h) until end_of_command writes 'Y' again. An 'N' without a live claim was
// left by a program that died, and the next command takes the subsets over.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/seek_criteria.h"
#include "storage/ixfile.h"
#include "sysfiles/subset_control.h"

namespace dbrun {

enum ScanSource : int16_t {
  kScanData = 1,
  kScanPrimary = 2,
  kScanKeyOrder = 3,
  kScanSecondary = 4,
  kScanIndexRange = 5,
};

// What an action tells the scan after one selected record.
enum class ScanStep {
  kContinue,
  kStop,         // the user stopped (Show's S): the scan ends without the interrupted note
  kInterrupted,  // the user pressed F10 inside the action: the scan ends as after F10
};
using RecordAction = ScanStep (*)(const char* key_text);

struct SeekState {
  CriteriaTable criteria;
  bool alternatives = false;      // an Or connective was used
  std::string lines[kMaxCriteria];  // the lookup runtime's criterion lines
  int16_t scan_source = kScanData;
  int16_t subset_output = kScanPrimary;
  char file_choice = 'T';         // T P S
  const char* index_low = nullptr;
  const char* index_high = nullptr;

  int32_t selected_count = 0;
  int32_t read_count = 0;
  int32_t processed_count = 0;
  bool stop_flag = false;
  bool interrupted = false;
  double total_accumulator = 0;
  double second_accumulator = 0;

  // The port's subset control record and subset files while a command uses them.
  dbs::IxFile control;
  dbs::IxFile primary;
  dbs::IxFile secondary;
  bool control_open = false;
  bool primary_open = false;
  bool secondary_open = false;
  bool reserved = false;          // the flag is 'N' for this command
  int shutdown_hook = -1;
  char record[dbs::kSubsetControlRecordLength + 1] = {};  // the port's control record
};

SeekState& seek_state();
void seek_state_reset();

// The seek path of a command letter: true for L M P R S T X and for C and D with a subcommand.
bool is_query_command();

// Resets the counters and the criteria, rewinds the data file, asks for the file (not for
// C, D and P), reserves and opens the subsets where needed, and binds F1/F2 to cancel.
// Returns 0, or -1 when the command ends here (the message was shown; the subsets are free
// again). The lookup runtime leaves through the restart point instead of returning -1.
int choose_seek_file();

// The subset part of the file choice: A08B's port record reserved, the mode decided, the
// subset files created or opened. 0, or -1 after I007 or S000. No port record: S016 and the
// end of the program (fatal 1003). A subset that cannot be made: fatal 4.
int open_subsets();

// Fills the criteria table from the user's entries on the screen, starting with the current
// subcommand as the first comparison, and makes the index decision (scan source 5 with the
// data file positioned in front of the low bound).
void enter_criteria();

// The target-field entry over every field item of the screen (the full runtime leaves out
// lookup fields), F1/F2 bound to cancel again afterwards. Returns the number of the field that
// took a value, with the typed text in `typed`, or 0 when every field was passed. For the
// commands that name a field of their own between enter_criteria and show_banner.
int choose_target_field(std::string& typed);

// The progress line of the command on row 24 (S T X L M; other commands show their own line
// first); the stop flag reset; F1 and F2 unbound.
void show_banner();

// The scan: see the header comment. The action is called for every selected record; a null
// action selects and does nothing. Ends after the last candidate, a stop, or an interrupt
// (F10 during the scan, or an action's kInterrupted): then the INTERRUPTED note is shown.
void run_scan(const char* key_text, RecordAction action);

// True when the record now in the fields is one the scan selects: visible to this user and
// meeting the criteria (the installable per-record routine runs first, as in the scan). For
// an action that found its record changed in the file and read it again.
bool record_still_selected();

// F10 unbound, rows 23 and 24 cleared (not for R), the fields blanked (not for S), the
// command's closing line (S, T; `summary` for the commands of their own, may be null),
// end_of_command (not for C, D, P), and the continue prompt where the command has one.
void finish_seek(void (*summary)() = nullptr);

// The seek part of end_of_command: the port's control record set free again and closed, the
// subset files the command opened closed. Does nothing when nothing is taken.
void release_subsets();

// The whole of a query command whose action needs no preparation: the file, the criteria,
// the banner, the scan and the summary.
void run_query(const char* key_text, RecordAction action);

// A guard for the length of one query command: on every way out it releases the subsets
// (release_subsets is idempotent) and unbinds the seek's keys.
class SeekCommand {
 public:
  SeekCommand();
  ~SeekCommand();
  SeekCommand(const SeekCommand&) = delete;
  SeekCommand& operator=(const SeekCommand&) = delete;
};

// Paths of the port's subset files as registered (system directory, port, letter).
std::string subset_path(char letter);

}  // namespace dbrun
