// call_program: the calling program's side of the call block. Fills the program-wide call
// block for a program of the system, starts the program with it in shared memory ("*fd-0"),
// reads back what the program handed over, and keeps the port's subset record in place.
// dbtool run and the menu both start programs through it.
//
// A CallRequest holds the fields a calling program supplies; every other byte of the call
// block is zero, the status is "CALL BLOCK  " and the counters are "  0". The request is
// taken as it stands (the callers check their own input): texts longer than their field are
// cut by the call block's setters. An empty date means today (the clock's date).
#pragma once

#include <string>

namespace dbs {

struct CallRequest {
  std::string user;
  std::string history_id;   // empty: the first 4 characters of the user name, upper case
  std::string restriction = "0";
  std::string port = "01";
  std::string prefix;
  std::string system_dir = "SYS\\";
  std::string block;        // cut or blank-padded to 7
  std::string screen;       // cut or blank-padded to 6; blank = the program asks
  std::string title;
  std::string date;         // MMDDYY, empty = today
  std::string period;
  std::string attribute = "0";
};

// Resets the call block and fills it from `request`.
void fill_call_block(const CallRequest& request);

// The host path of a program of the system: an absolute path as given, any other name
// beside the running executable.
std::string program_path(const std::string& program);
// True when the program is there (a name ending in ".EXE" or ".COM" also without it).
bool program_exists(const std::string& path);

struct CallResult {
  bool started = false;     // false: `error` says why, the call block is as it was filled
  std::string error;
  int word = -1;            // run_program's result word
  bool signalled = false;   // the program died of a signal (exit_code is its number)
  int exit_code = 0;
};

// Starts `path` with the call block in shared memory as its first argument (`more` after
// it, when not empty), with `directory` as its current directory (empty: this program's),
// and copies the handed-back call block into the program-wide one. The current directory
// is restored afterwards, whatever happens. Every unheld file of the file manager is closed
// first (close_all (0)), so the program finds them as they are on disk.
CallResult call_program(const std::string& path, const std::string& directory,
                        const std::string& more = "");

// What the program handed back, for a status line: the status text, and the three counters
// of the first row ("added 1 changed 0 deleted 2").
std::string returned_counters_text();

// Makes sure the subset control record of `port` exists (sysfiles/subset_control.h), adding
// it with its subsets free when it does not. The file is opened through the call block's
// system directory and prefix, so the current directory must be the installation's; it is
// closed again. Returns true when the record was added. File-layer failures end through
// fatal().
bool ensure_port_record(const std::string& port);

// The subset control record of a port with its subsets free: the port ID, the carried
// characters blank, the flag free, no data file code.
std::string free_port_record(const std::string& port);

}  // namespace dbs
