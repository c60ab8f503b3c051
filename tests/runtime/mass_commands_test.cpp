// Mass delete (and mass change) in whole dbrun runs on the demo's privileged customer screen:
// the records acted on in physical order and in an index range, the confirmations, F10 at a
// confirmation, the counts, and the files sound afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/records.h"

namespace records_test {
namespace {

using dbrun_test::RunResult;

constexpr const char* kAdmin = "ADMIN{ENTER}SECRET{ENTER}";

class Mass : public RecordScenario {
 protected:
  RunResult admin(const std::string& keys) {
    return run_with_call_block("dbrun", customers(""), std::string(kAdmin) + keys);
  }
  std::vector<std::string> stored() { return read_records(data_path("CUST"), kCustReclen); }
  std::vector<std::string> live_keys() {
    std::vector<std::string> keys;
    for (const std::string& r : stored()) {
      if (r[0] != '\0' && r[0] != ' ') keys.push_back(r.substr(kCustNo, 5));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  std::vector<std::string> named(const std::string& name) {
    std::vector<std::string> keys;
    for (const std::string& r : stored()) {
      if (r.compare(kCustName, name.size(), name) == 0) keys.push_back(r.substr(kCustNo, 5));
    }
    return keys;
  }
};

// Snapshots at every pause too, for the lines a program shows only for a pause.
struct SnapPauses {
  SnapPauses() { setenv("DBSUITE_SNAP_PAUSES", "1", 1); }
  ~SnapPauses() { unsetenv("DBSUITE_SNAP_PAUSES"); }
};

std::string count_line(const char* what, int n) {
  char line[64];
  std::snprintf(line, sizeof line, "Number records MASS %s = %6d", what, n);
  return line;
}

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST_F(Mass, DeleteInPhysicalOrderDeletesEverySelectedRecord) {
  const std::vector<std::string> larsen = named("Harold Larsen");
  ASSERT_EQ(larsen.size(), 3u);
  const size_t before = live_keys().size();
  // F1 at the view-each question: nothing is touched.
  RunResult cancelled = admin("D={ENTER}{ENTER}Harold Larsen{ENTER}LS{F1}{SNAP}{F10}");
  ASSERT_EQ(cancelled.exit_code, 0) << cancelled.err;
  EXPECT_NE(cancelled.row(0, 24).find("Add Change"), std::string::npos) << cancelled.dump;
  EXPECT_EQ(named("Harold Larsen"), larsen);

  RunResult r = admin("D={ENTER}{ENTER}Harold Larsen{ENTER}LS{SNAP}N{ENTER}{SNAP}{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.row(0, 23).substr(17, 43), "Starting MASS DELETE -- Tap F1 to abort now");
  EXPECT_EQ(r.row(0, 24).substr(13, 52), "Do you wish to view each record before the delete? Y");
  EXPECT_EQ(r.row(1, 23).substr(24, 36), count_line("DELETED", 3)) << r.dump;
  EXPECT_EQ(r.row(1, 24).substr(24, 33), "Tap ENTER when ready to continue.");
  EXPECT_TRUE(named("Harold Larsen").empty());
  EXPECT_EQ(live_keys().size(), before - 3);
  EXPECT_EQ(check(), 0);
}

TEST_F(Mass, DeleteInAnIndexRangeVisitsTheRecordsAfterEachDeletedOne) {
  const std::vector<std::string> keys = live_keys();
  ASSERT_GT(keys.size(), 12u);
  const std::string low = keys[3], high = keys[10];
  const std::string log = root_ + "/scan.log";
  setenv("DBSUITE_SCAN_LOG", log.c_str(), 1);
  RunResult r = admin("D+{ENTER}" + low + "{ENTER}" + high + "{ENTER}SN{ENTER}{SNAP}{ENTER}{F10}");
  unsetenv("DBSUITE_SCAN_LOG");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(first_line(log).substr(0, 8), "source=5") << "the scan went through the index";
  EXPECT_EQ(r.row(0, 23).substr(24, 36), count_line("DELETED", 8)) << r.dump;
  const std::vector<std::string> after = live_keys();
  EXPECT_EQ(after.size(), keys.size() - 8);
  EXPECT_TRUE(contains(after, keys[2]));
  EXPECT_TRUE(contains(after, keys[11]));
  for (int i = 3; i <= 10; ++i) EXPECT_FALSE(contains(after, keys[static_cast<size_t>(i)])) << i;
  EXPECT_EQ(check(), 0);
}

// View each: the answers decide record by record; F10 at a confirmation ends the scan as
// interrupted and keeps what was deleted before it.
struct ViewEachCase {
  const char* name;
  const char* answers;
  std::vector<bool> deleted;  // per Harold Larsen in physical order
  bool interrupted;
};

class MassViewEach : public Mass, public ::testing::WithParamInterface<ViewEachCase> {};

TEST_P(MassViewEach, DeleteAsksForEveryRecord) {
  const ViewEachCase& c = GetParam();
  SnapPauses pauses;
  const std::vector<std::string> larsen = named("Harold Larsen");
  ASSERT_EQ(larsen.size(), 3u);
  RunResult r = admin(std::string("D={ENTER}{ENTER}Harold Larsen{ENTER}LS{ENTER}") + c.answers +
                      "{SNAP}{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> left = named("Harold Larsen");
  int count = 0;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(!contains(left, larsen[i]), c.deleted[i]) << i;
    count += c.deleted[i] ? 1 : 0;
  }
  EXPECT_EQ(r.any_row_has(24, "NOTE: Seek was INTERRUPTED."), c.interrupted) << r.dump;
  EXPECT_TRUE(r.any_row_has(23, count_line("DELETED", count))) << r.dump;
  EXPECT_EQ(check(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MassViewEach,
    ::testing::Values(ViewEachCase{"YNY", "Y{ENTER}N{ENTER}Y{ENTER}", {true, false, true}, false},
                      ViewEachCase{"NNN", "N{ENTER}N{ENTER}N{ENTER}", {false, false, false}, false},
                      ViewEachCase{"YThenF10", "Y{ENTER}{F10}", {true, false, false}, true}),
    [](const ::testing::TestParamInfo<ViewEachCase>& info) { return std::string(info.param.name); });

constexpr int kHistoryReclen = 195;

// A history-listed field: each changed record rewritten and logged once with its old and new
// texts; a second run to the same value counts the records but writes and logs nothing.
TEST_F(Mass, ChangeOfAHistoryFieldRewritesAndLogsEachChangedRecord) {
  const std::vector<std::string> larsen = named("Harold Larsen");
  ASSERT_EQ(larsen.size(), 3u);
  std::vector<std::string> old_credit;
  for (const std::string& key : larsen) {
    old_credit.push_back(find_record(stored(), kCustNo, key).substr(kCustCredit, 10));
  }
  const std::string keys =
      "C={ENTER}{ENTER}Harold Larsen{ENTER}LS{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}"
      "123{ENTER}N{ENTER}{SNAP}{ENTER}{F10}";
  RunResult r = admin(keys);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.row(0, 23).substr(24, 36), count_line("CHANGED", 3)) << r.dump;
  for (const std::string& key : larsen) {
    EXPECT_EQ(find_record(stored(), kCustNo, key).substr(kCustCredit, 10), "    123.00") << key;
  }
  const std::vector<std::string> h = read_records(sys_path("A12B"), kHistoryReclen);
  ASSERT_EQ(h.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(h[i].substr(56, 9), "CREDIT  C");
    EXPECT_EQ(h[i].substr(65, 30), larsen[i] + std::string(25, ' '));
    EXPECT_EQ(h[i].substr(95, 50), old_credit[i] + std::string(40, ' '));
    EXPECT_EQ(h[i].substr(145, 50), "    123.00" + std::string(40, ' '));
  }
  EXPECT_EQ(check(), 0);

  const std::vector<std::string> before = stored();
  RunResult again = admin(keys);
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.row(0, 23).substr(24, 36), count_line("CHANGED", 3)) << again.dump;
  EXPECT_EQ(read_records(sys_path("A12B"), kHistoryReclen).size(), 3u);
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(check(), 0);
}

// The edit refuses the new value and the refusal may not be overridden, or the field is the
// key (not offered yet): nothing is touched.
TEST_F(Mass, ChangeThatIsRefusedBeforeTheScanTouchesNothing) {
  const std::vector<std::string> before = stored();
  for (const char* value : {"{ENTER}{ENTER}{ENTER}{ENTER}XX{ENTER}", "99999{ENTER}"}) {
    SCOPED_TRACE(value);
    RunResult r = admin(std::string("C={ENTER}{ENTER}Harold Larsen{ENTER}LS") + value +
                        "{SNAP}{ENTER}{SNAP}{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(stored(), before);
    EXPECT_NE(r.row(-2, 24).find("Add Change"), std::string::npos) << r.dump;
    if (value[0] == '9') {
      EXPECT_TRUE(r.any_row_has(24, "A mass change of a key field")) << r.dump;
    }
  }
  EXPECT_EQ(check(), 0);
}

}  // namespace
}  // namespace records_test
