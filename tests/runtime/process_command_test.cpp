// Process in whole runs of a dbrun that installs process routines (testprogs/process_demo):
// the choice of the process, its name from the counter file, the confirmation, the counts on
// row 24, and the exception report spooled for the port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "storage/ixfile.h"
#include "sysfiles/named_file.h"
#include "tests/support/records.h"

namespace records_test {
namespace {

using dbrun_test::RunResult;

// An absent file reads as an empty string, because the failed open leaves nothing to copy. The
// tests that expect no log and no report at all compare against "" for this reason.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Cuts as well as pads: the result is exactly n characters long, so a replace() of n columns with
// it never shifts the columns after them.
std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// Runs process_demo on the customer screen and judges it by three outputs: the screen snapshots,
// the log its routines write, and the spooled report. Process names have to be added before the
// run that should find them.
class Process : public RecordScenario {
 protected:
  void TearDown() override {
    // The settings live in the environment of the test process, so they are taken out here, even
    // after a failed assertion, or the next test's run would inherit them.
    unsetenv("PROCESS_DEMO_AVAILABLE");
    unsetenv("PROCESS_DEMO_LOG");
    unsetenv("PROCESS_DEMO_PAUSE_AT");
    RecordScenario::TearDown();
  }

  // The block's counter record with the three process names.
  void add_process_names(const std::string& block, const std::vector<std::string>& names) {
    // Starts out all blank, so a name that is not given reads the same as one given as "".
    std::string rec(dbs::kCounterRecordLength, ' ');
    rec.replace(0, 6, "Y  0  ");
    rec.replace(6, 7, padded(block, 7));
    rec.replace(13, 6, "     0");
    // Each name has 40 columns, the first from 236; the third (i = 2) fills 316 to 355.
    for (size_t i = 0; i < names.size(); ++i) rec.replace(236 + 40 * i, 40, padded(names[i], 40));
    dbs::ixfile_reset();
    dbs::IxFile counters;
    ASSERT_EQ(dbs::register_indexed(counters, inst_ + "/SYS/A05B", dbs::kCounterRecordLength,
                                    dbs::kCounterKeyLength, "TXT", "ISI"),
              0);
    // A field's length is held in a uint8_t, which ends at 255, so the record is handed over in
    // pieces of at most 250. The division rounds up: 600 bytes would give (600 + 249) / 250 = 3
    // pieces of 250, 250 and 100.
    const int pieces = (dbs::kCounterRecordLength + 249) / 250;
    std::vector<dbs::FieldDesc> fields;
    std::vector<std::string> texts;
    // The fields keep pointers into these strings; with the room reserved, push_back does not
    // relocate them and the pointers stay good until add_record.
    texts.reserve(static_cast<size_t>(pieces));
    for (int i = 0; i < pieces; ++i) {
      texts.push_back(rec.substr(static_cast<size_t>(i) * 250, 250));
      fields.push_back({texts.back().data(), static_cast<uint8_t>(texts.back().size()), 'I'});
    }
    // No count is passed along with the fields, so this entry without text ends the list.
    fields.push_back({nullptr, 0, 0});
    // The key is the same seven padded characters that stand in the record at column 6; the two
    // must agree.
    dbs::add_record(counters, fields.data(), padded(block, 7).c_str());
    dbs::close_indexed(counters);
    dbs::ixfile_reset();
  }

  // One letter per process in available, Y for offered; the default offers process 1 alone, which
  // leaves out the question for a number.
  RunResult process(const std::string& keys, const std::string& available = "YNN") {
    setenv("PROCESS_DEMO_AVAILABLE", available.c_str(), 1);
    setenv("PROCESS_DEMO_LOG", log_path().c_str(), 1);
    return run_with_call_block("testprogs/process_demo", customers("MAIN"), keys);
  }
  std::string log_path() const { return root_ + "/process.log"; }
  std::string log() const { return slurp(log_path()); }
  std::string spool() const { return slurp(inst_ + "/SYS/P01.PRT"); }

  // The customers MAIN grants (restriction code 0), their keys in key order.
  std::vector<std::string> granted_keys() {
    std::vector<std::string> keys;
    for (const std::string& r : read_records(data_path("CUST"), kCustReclen)) {
      if (r[0] != '\0' && r[0] != ' ' && r.substr(1, 3) == "  0") keys.push_back(r.substr(kCustNo, 5));
    }
    // read_records gives physical order, while a key range is processed in key order.
    std::sort(keys.begin(), keys.end());
    return keys;
  }
};

// Snapshots at every pause too: process 1 of the demo pauses at a chosen customer.
struct SnapPauses {
  // The variable has to be set before the run starts, so the object is declared ahead of process()
  // and lives to the end of the test.
  SnapPauses() { setenv("DBSUITE_SNAP_PAUSES", "1", 1); }
  ~SnapPauses() { unsetenv("DBSUITE_SNAP_PAUSES"); }
};

std::string dashes() { return std::string(76, '-'); }

TEST_F(Process, AKeyRangeIsProcessedInKeyOrderWithCountsOnRow24AndTheReportSpooled) {
  add_process_names("CUST1", {"EVEN CUSTOMERS", "NOTHING AT ALL", ""});
  std::vector<std::string> keys;
  // Works out the expected result from the stored data: even keys are processed, and each odd one
  // becomes an exception line in the report. The keys all have five digits, so comparing them as
  // text orders them as numbers.
  for (const std::string& k : granted_keys()) {
    if (k >= "10000" && k <= "10030") keys.push_back(k);
  }
  ASSERT_GE(keys.size(), 3u);
  long even = 0;
  std::string lines;
  for (const std::string& k : keys) {
    if ((k.back() - '0') % 2 == 0) {
      ++even;
    } else {
      // The key appears twice, as the record's ID and as the value of field 001, the field in
      // error.
      lines += "   CUST     " + padded(k, 15) + "  001  " + padded(k, 15) +
               "  ODD CUSTOMER NUMBER   W\n";
    }
  }
  const long read = static_cast<long>(keys.size());
  // With both even and odd keys in the range, the read, processed and exception counts can't pass
  // by being all alike or zero.
  ASSERT_GT(even, 0);
  ASSERT_LT(even, read);

  SnapPauses pauses;
  setenv("PROCESS_DEMO_PAUSE_AT", keys.back().c_str(), 1);
  RunResult r = process("P+{ENTER}10000{ENTER}10030{ENTER}S{SNAP}Y{ENTER}{BS}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 2u);
  // The confirmation under the process name, centred on row 23.
  EXPECT_EQ(r.row(0, 23).substr(32, 14), "EVEN CUSTOMERS");
  EXPECT_EQ(r.row(0, 24).substr(25, 29), "Really perform this process? ");
  // The pause at the last record: every record read, the ones before it processed.
  const long even_before_last = even - ((keys.back().back() - '0') % 2 == 0 ? 1 : 0);
  char counts[96];
  // For keys 10001, 10002 and 10004 the row shows 3 read and 1 processed, since 10004 is still at
  // its pause; the log and the trailer later say 2.
  std::snprintf(counts, sizeof counts, "Records read = %6ld;  Records processed = %6ld", read,
                even_before_last);
  EXPECT_EQ(r.row(1, 24).substr(17, std::strlen(counts)), counts);
  // After the command the counts are gone and the command line is back.
  EXPECT_EQ(r.row(-1, 24).find("Records read"), std::string::npos);
  EXPECT_EQ(log(), "start\nend read=" + std::to_string(read) + " processed=" + std::to_string(even) + "\n");

  char trailer[128];
  // Every record read and not processed is an exception here, hence read - even.
  std::snprintf(trailer, sizeof trailer,
                "\n    RECORDS READ = %ld     RECORDS PROCESSED = %ld     EXCEPTIONS = %ld\n  ",
                read, even, read - even);
  // The whole spool file is compared, form feed and spacing included. The date and time are
  // literals, so the run has to see a fixed clock.
  const std::string expected =
      "\n\f\n\n\n  03/04/26         SUMMARY OF INTERACTIVE PROCESSING OPERATION        14:05:09"
      "\n\n  -CUST1        PROCESS: " + padded("EVEN CUSTOMERS", 40) + "      (P+)\n\n\n  " +
      dashes() + "\n    FILE        RECORD      ERROR     FIELD                            ERROR"
      "\n    NAME          ID        FIELD     VALUE              PROBLEM       LEVEL\n  " +
      dashes() + "\n" + lines + "\n\n\n  " + dashes() + trailer + dashes();
  EXPECT_EQ(spool(), expected);
  EXPECT_EQ(check(), 0);
}

TEST_F(Process, TheProcessNumberIsAskedOnlyWhenProcessTwoOrThreeIsOffered) {
  add_process_names("CUST1", {"EVEN CUSTOMERS", "NOTHING AT ALL", ""});
  const std::vector<std::string> keys = granted_keys();
  const std::string all = std::to_string(keys.size());
  const std::string even = "processed=" + std::to_string(std::count_if(
      keys.begin(), keys.end(), [](const std::string& k) { return (k.back() - '0') % 2 == 0; }));
  struct Case {
    const char* name;
    std::string available, choice, name_shown, log;
  };
  // A refused choice carries its own {SNAP}, and the {ENTER} after it leads back to the question,
  // where the second choice is typed.
  const std::vector<Case> cases = {
      {"only process 1: no question", "YNN", "", "EVEN CUSTOMERS", even},
      {"process 2 chosen: its routine returns 0", "YYN", "2{ENTER}", "NOTHING AT ALL", "processed=0"},
      {"3 not offered, then 1", "YYN", "3{ENTER}{SNAP}{ENTER}1{ENTER}", "EVEN CUSTOMERS", even},
      {"a letter, then 2", "NYN", "x{ENTER}{SNAP}{ENTER}2{ENTER}", "NOTHING AT ALL", "processed=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed so that the log checked below can only come from this case's run.
    std::remove(log_path().c_str());
    RunResult r = process("P!{ENTER}" + c.choice + "{SNAP}Y{ENTER}{BS}{F10}", c.available);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // After a refusal snapshot 0 holds the error and the confirmation moves to snapshot 1.
    const bool refused = c.choice.find("{SNAP}") != std::string::npos;
    if (refused) {
      EXPECT_NE(r.row(0, 24).find("E023"), std::string::npos) << r.row(0, 24);
    }
    EXPECT_NE(r.row(refused ? 1 : 0, 23).find(c.name_shown), std::string::npos);
    // Process 2 still reads every granted record; only its processed count stays at 0.
    EXPECT_EQ(log(), "start\nend read=" + all + " " + c.log + "\n");
  }
}

TEST_F(Process, NoCounterRecordOrANEndsTheCommandBeforeAnythingIsRead) {
  struct Case {
    const char* name;
    bool names;
    std::string keys, row24;
  };
  // The order matters: the second case adds the counter record, which stays for the rest of the
  // test, so the case without one comes first.
  const std::vector<Case> cases = {
      {"no counter record of the block", false, "P!{ENTER}{SNAP}{ENTER}", "S014"},
      {"N to the confirmation", true, "P!{ENTER}N{ENTER}{SNAP}", "COMMAND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.names) add_process_names("CUST1", {"EVEN CUSTOMERS"});
    RunResult r = process(c.keys + "{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_FALSE(r.snaps.empty());
    if (!c.names) {
      EXPECT_NE(r.row(0, 24).find("S014"), std::string::npos) << r.row(0, 24);
      EXPECT_NE(r.row(0, 24).find("CUST1"), std::string::npos) << r.row(0, 24);
    }
    // Not even "start" is logged and no report is begun, so both files are still empty or absent
    // after either case.
    EXPECT_EQ(log(), "");
    EXPECT_EQ(spool(), "");
  }
}

TEST_F(Process, F10DuringTheScanStillRunsTheEndRoutineAndWritesTheTrailer) {
  add_process_names("CUST1", {"EVEN CUSTOMERS"});
  SnapPauses pauses;
  RunResult r = process("P!{ENTER}Y{ENTER}{F10}{SNAP}{BS}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.any_row_has(24, "INTERRUPTED")) << r.dump;
  // F10 typed ahead stops the scan before its first record.
  EXPECT_EQ(log(), "start\nend read=0 processed=0\n");
  const std::string report = spool();
  EXPECT_NE(report.find("RECORDS READ = 0     RECORDS PROCESSED = 0     EXCEPTIONS = 0"),
            std::string::npos) << report;
  // The report ends with the closing rule and no newline, as in a scan that ran to its end.
  EXPECT_EQ(report.substr(report.size() - 76), dashes());
}

}  // namespace
}  // namespace records_test
