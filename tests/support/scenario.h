// Scenario tests of the runtime: whole dbrun and QVLKUP runs as child processes on a fresh
// demo installation (made by `dbtool demo`), with the headless console, a key script, a
// screen dump and the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysfiles/screen_format.h"

namespace dbrun_test {

// One dumped screen: 25 rows, each 80 characters. Characters outside ASCII are mapped:
// the double line (U+2550) to '=', anything else to '#'.
using Snapshot = std::vector<std::string>;

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::vector<Snapshot> snaps;  // the last one is the screen at exit
  std::string dump;             // the raw dump text

  // Row r (1-based) of snapshot s; negative s counts from the end.
  const std::string& row(int s, int r) const;
  // True when any snapshot has `text` on row r.
  bool any_row_has(int r, const std::string& text) const;
};

// The fields of a call block the tests set; everything else is as a calling program leaves
// it (status "CALL BLOCK  ", counters 0).
struct CallBlockFields {
  std::string user = "ANN";
  std::string restriction = "0";
  std::string port = "01";
  std::string block = "CUST1";
  std::string screen;
  std::string title = "CUSTOMER FILE";
  std::string date = "030426";  // MMDDYY
};

// The 280 bytes of a call block made from cb.
std::string call_block_bytes(const CallBlockFields& cb);

class RuntimeScenario : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs `command` (a program of the build's bin directory and its arguments, e.g.
  // "dbtool run dbrun --block CUST1") in the installation directory with the key script.
  RunResult run(const std::string& command, const std::string& keys);

  // Writes a call block file into the installation, runs `program` with it as first argument
  // (and `more` after it) and reads the handed-back call block into dbs::call_block.
  RunResult run_with_call_block(const std::string& program, const CallBlockFields& cb,
                                const std::string& keys, const std::string& more = "");

  // Adds a screen to the installation's screen format file.
  void add_screen(const dbs::ScreenFormat& format);

  std::string root_;  // the temporary directory
  std::string inst_;  // the installation in it
};

// True when the build's programs are there (the scenario tests need dbrun, QVLKUP, dbtool).
bool programs_built();

}  // namespace dbrun_test
