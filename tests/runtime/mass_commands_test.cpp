// Mass delete and mass change in whole dbrun runs on the demo's privileged customer screen
// and on a small block of the test's own with a composite key: the records acted on in
// physical order and in an index range, key changes, the confirmations, F10 at a
// confirmation, the counts, the change history, and the files sound afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "storage/ixfile.h"
#include "sysfiles/screen_format.h"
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

// The edit refuses the new value and the refusal may not be overridden: nothing is touched.
TEST_F(Mass, ChangeThatIsRefusedBeforeTheScanTouchesNothing) {
  const std::vector<std::string> before = stored();
  RunResult r = admin(
      "C={ENTER}{ENTER}Harold Larsen{ENTER}LS{ENTER}{ENTER}{ENTER}{ENTER}XX{ENTER}"
      "{SNAP}{ENTER}{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(stored(), before);
  EXPECT_NE(r.row(-2, 24).find("Add Change"), std::string::npos) << r.dump;
  EXPECT_EQ(check(), 0);
}

// Another user holds one selected record (a second open of the customer pair in this test
// process, as the Change of another dbrun does) while the mass command runs over the
// selection. The held record is left as it is, byte for byte, and is not counted or logged;
// the others are changed or deleted. The holder's rewrite afterwards then lands on a record
// that is still whole and indexed, and nothing of the mass command is undone by it.
struct HeldCase {
  const char* name;
  char command;      // 'C' mass change of the credit limit, 'D' mass delete
  bool index_range;  // the selection as a key range instead of a name in physical order
};

class MassHeld : public Mass, public ::testing::WithParamInterface<HeldCase> {
 protected:
  // The holder: the customer's record read and held through its own open of the pair.
  struct Holder {
    dbs::IxFile file;
    std::string text = std::string(kCustReclen, ' ');
    dbs::FieldDesc fields[2] = {{text.data(), static_cast<uint8_t>(kCustReclen), 'I'},
                                {nullptr, 0, ' '}};
    ~Holder() { dbs::close_all(1); }
  };
};

TEST_P(MassHeld, RecordHeldByAnotherUserIsLeftAloneAndItsRewriteKeepsTheFilesSound) {
  const HeldCase& c = GetParam();
  std::vector<std::string> selection;
  std::string criteria;
  if (c.index_range) {
    const std::vector<std::string> keys = live_keys();
    ASSERT_GT(keys.size(), 12u);
    selection.assign(keys.begin() + 3, keys.begin() + 11);
    criteria = "+{ENTER}" + keys[3] + "{ENTER}" + keys[10] + "{ENTER}S";
  } else {
    selection = named("Harold Larsen");
    criteria = "={ENTER}{ENTER}Harold Larsen{ENTER}LS";
  }
  ASSERT_GE(selection.size(), 3u);
  const std::string held = selection[selection.size() / 2];

  Holder holder;
  ASSERT_EQ(dbs::register_indexed(holder.file, inst_ + "/DATA/CUST", kCustReclen, 5, "TXT", "ISI"),
            0);
  ASSERT_EQ(dbs::read_by_key(holder.file, holder.fields, held.c_str()), 0);
  ASSERT_EQ(dbs::lock_record(holder.file, holder.fields, ""), 0);
  const std::string held_bytes = find_record(stored(), kCustNo, held);
  ASSERT_EQ(held_bytes[0], dbs::kHoldHeld);

  std::string keys(1, c.command);
  keys += criteria;
  if (c.command == 'C') keys += "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}123{ENTER}";
  RunResult r = admin(keys + "N{ENTER}{SNAP}{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const int done = static_cast<int>(selection.size()) - 1;
  EXPECT_TRUE(r.any_row_has(23, count_line(c.command == 'C' ? "CHANGED" : "DELETED", done)))
      << r.dump;
  EXPECT_EQ(find_record(stored(), kCustNo, held), held_bytes);
  const std::vector<std::string> left = live_keys();
  for (const std::string& key : selection) {
    if (key == held) continue;
    SCOPED_TRACE(key);
    if (c.command == 'C') {
      EXPECT_EQ(find_record(stored(), kCustNo, key).substr(kCustCredit, 10), "    123.00");
    } else {
      EXPECT_FALSE(contains(left, key));
    }
  }
  if (c.command == 'C') {
    const std::vector<std::string> h = read_records(sys_path("A12B"), kHistoryReclen);
    EXPECT_EQ(h.size(), static_cast<size_t>(done));
    for (const std::string& entry : h) EXPECT_NE(entry.substr(65, 5), held);
  }

  // The holder finishes its change and lets go.
  holder.text.replace(kCustCity, 10, "Holdertown");
  dbs::rewrite_current(holder.file, holder.fields);
  ASSERT_EQ(dbs::unlock_record(holder.file, holder.fields, ""), 0);
  std::string expected = held_bytes;
  expected[0] = dbs::kHoldFree;
  expected.replace(kCustCity, 10, "Holdertown");
  EXPECT_EQ(find_record(stored(), kCustNo, held), expected);
  EXPECT_TRUE(contains(live_keys(), held));
  std::string report;
  EXPECT_EQ(check(&report), 0) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MassHeld,
    ::testing::Values(HeldCase{"ChangeInPhysicalOrder", 'C', false},
                      HeldCase{"ChangeInAnIndexRange", 'C', true},
                      HeldCase{"DeleteInPhysicalOrder", 'D', false},
                      HeldCase{"DeleteInAnIndexRange", 'D', true}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// Another user changes or deletes one selected record after the scan read it, just before the
// mass command writes it (testprogs/mass_meddler plays that user through an open of the pair
// of its own). The other user's change is never undone: a record still selected is changed
// or deleted as it now stands (its history record holding the old text it had then), one
// that no longer meets the criteria or is gone is left alone and not counted.
struct MeddleCase {
  const char* name;
  char command;         // 'C' mass change of the credit limit to 123, 'D' mass delete
  bool index_range;     // a key range instead of a name in physical order
  const char* set;      // the other user's change (MEDDLE_SET), or nullptr: a delete
  bool still_selected;  // the record meets the criteria after it
  bool view_each;
};

class MassMeddled : public Mass, public ::testing::WithParamInterface<MeddleCase> {
 protected:
  void TearDown() override {
    for (const char* name : {"MEDDLE_PATH", "MEDDLE_RECLEN", "MEDDLE_KEYLEN", "MEDDLE_KEY",
                             "MEDDLE_SET", "MEDDLE_DELETE", "MEDDLE_LOG"}) {
      unsetenv(name);
    }
    Mass::TearDown();
  }
};

TEST_P(MassMeddled, ARecordChangedMeanwhileIsTakenAsItNowStands) {
  const MeddleCase& c = GetParam();
  std::vector<std::string> selection;
  std::string keys(1, c.command);
  if (c.index_range) {
    const std::vector<std::string> all = live_keys();
    ASSERT_GT(all.size(), 12u);
    selection.assign(all.begin() + 3, all.begin() + 11);
    keys += "+{ENTER}" + all[3] + "{ENTER}" + all[10] + "{ENTER}S";
  } else {
    selection = named("Harold Larsen");
    keys += "={ENTER}{ENTER}Harold Larsen{ENTER}LS";
  }
  ASSERT_GE(selection.size(), 3u);
  const std::string target = selection[1];
  if (c.command == 'C') keys += "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}123{ENTER}";
  if (c.view_each) {
    // Every record confirmed; the second one once more, as it now stands.
    ASSERT_EQ(selection.size(), 3u);
    keys += "{ENTER}Y{ENTER}Y{ENTER}{SNAP}Y{ENTER}Y{ENTER}{SNAP}{ENTER}{F10}";
  } else {
    keys += "N{ENTER}{SNAP}{ENTER}{F10}";
  }

  // The target as the other user leaves it.
  std::string meddled;
  if (c.set != nullptr) {
    meddled = find_record(stored(), kCustNo, target);
    const std::string sets = c.set;
    for (size_t at = 0; at < sets.size();) {
      size_t end = sets.find('|', at);
      if (end == std::string::npos) end = sets.size();
      const size_t eq = sets.find('=', at);
      meddled.replace(static_cast<size_t>(std::atoi(sets.substr(at, eq - at).c_str())),
                      end - eq - 1, sets.substr(eq + 1, end - eq - 1));
      at = end + 1;
    }
  }
  const std::string log = root_ + "/meddle.log";
  setenv("MEDDLE_PATH", (inst_ + "/DATA/CUST").c_str(), 1);
  setenv("MEDDLE_RECLEN", std::to_string(kCustReclen).c_str(), 1);
  setenv("MEDDLE_KEYLEN", "5", 1);
  setenv("MEDDLE_KEY", target.c_str(), 1);
  setenv("MEDDLE_LOG", log.c_str(), 1);
  if (c.set != nullptr) {
    setenv("MEDDLE_SET", c.set, 1);
  } else {
    setenv("MEDDLE_DELETE", "1", 1);
  }
  RunResult r = run_with_call_block("testprogs/mass_meddler", customers(""),
                                    std::string(kAdmin) + keys);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(first_line(log), (c.set != nullptr ? "changed " : "deleted ") + target);

  const bool acted = c.set != nullptr && c.still_selected;
  const int done = static_cast<int>(selection.size()) - (acted ? 0 : 1);
  EXPECT_TRUE(r.any_row_has(23, count_line(c.command == 'C' ? "CHANGED" : "DELETED", done)))
      << r.dump;
  if (c.view_each) {
    ASSERT_GE(r.snaps.size(), 2u);
    bool shown = false;
    for (const std::string& row : r.snaps[0]) shown = shown || row.find("Meddletown") != std::string::npos;
    EXPECT_TRUE(shown) << "the record as it now stands, asked about again\n" << r.dump;
  }

  std::string expected = meddled;  // empty: absent
  if (acted && c.command == 'C') expected.replace(kCustCredit, 10, "    123.00");
  if (acted && c.command == 'D') expected.clear();
  EXPECT_EQ(find_record(stored(), kCustNo, target), expected);
  EXPECT_EQ(contains(live_keys(), target), !expected.empty());
  for (const std::string& key : selection) {
    if (key == target) continue;
    SCOPED_TRACE(key);
    if (c.command == 'C') {
      EXPECT_EQ(find_record(stored(), kCustNo, key).substr(kCustCredit, 10), "    123.00");
    } else {
      EXPECT_FALSE(contains(live_keys(), key));
    }
  }
  if (c.command == 'C') {
    const std::vector<std::string> h = read_records(sys_path("A12B"), kHistoryReclen);
    EXPECT_EQ(h.size(), static_cast<size_t>(done));
    int logged = 0;
    for (const std::string& entry : h) {
      if (entry.substr(65, 5) != target) continue;
      ++logged;
      EXPECT_EQ(entry.substr(95, 50), meddled.substr(kCustCredit, 10) + std::string(40, ' '));
    }
    EXPECT_EQ(logged, acted ? 1 : 0);
  }
  std::string report;
  EXPECT_EQ(check(&report), 0) << report;
}

constexpr const char* kOtherFields = "59=Meddletown";
constexpr const char* kOtherAndTarget = "59=Meddletown|82=    777.00";
constexpr const char* kNoLongerLarsen = "11=Harald";

INSTANTIATE_TEST_SUITE_P(
    Commands, MassMeddled,
    ::testing::Values(
        MeddleCase{"ChangeAfterAnotherChange", 'C', false, kOtherAndTarget, true, false},
        MeddleCase{"ChangeAfterAChangeOutOfTheSelection", 'C', false, kNoLongerLarsen, false,
                   false},
        MeddleCase{"ChangeAfterADelete", 'C', false, nullptr, false, false},
        MeddleCase{"ChangeInAnIndexRangeAfterAnotherChange", 'C', true, kOtherFields, true,
                   false},
        MeddleCase{"ChangeInAnIndexRangeAfterADelete", 'C', true, nullptr, false, false},
        MeddleCase{"ChangeViewingEachAsksAgainAfterAnotherChange", 'C', false, kOtherFields, true,
                   true},
        MeddleCase{"DeleteAfterAnotherChange", 'D', false, kOtherFields, true, false},
        MeddleCase{"DeleteAfterAChangeOutOfTheSelection", 'D', false, kNoLongerLarsen, false,
                   false},
        MeddleCase{"DeleteAfterADelete", 'D', false, nullptr, false, false},
        MeddleCase{"DeleteInAnIndexRangeAfterADelete", 'D', true, nullptr, false, false}),
    [](const ::testing::TestParamInfo<MeddleCase>& info) { return std::string(info.param.name); });

// Key changes on block GRPS: group (3) and line (2) form the key, the group is logged in the
// change history, and a note (8) that is not part of the key.
constexpr int kGrpsReclen = 19;
constexpr int kGrp = 6, kLine = 9, kNote = 11;
constexpr const char* kKeyTaken = "This record already exists ... tap ENTER ";

class MassKey : public Mass {
 protected:
  // The records, each "GGGLLNNNNNNNN" without the prefix, in physical order.
  void make_groups(const std::vector<std::string>& records) {
    add_block("GRPS", {{.number = 1, .name = "GRP", .width = 3, .kind = 'K', .history = 'Y'},
                       {.number = 2, .name = "LINE", .width = 2, .kind = 'K'},
                       {.number = 3, .name = "NOTE", .width = 8, .kind = 'K'},
                       {.number = 999, .name = "KEY", .width = 5, .kind = 'C', .edit = 2}});
    std::vector<std::string> stored_records;
    for (const std::string& r : records) stored_records.push_back("Y  0  " + r);
    add_records("GRPS", kGrpsReclen, kGrp, 5, stored_records);
    dbs::ScreenFormat s;
    s.header = dbs::make_screen_header("GRPS", "ALL", "");
    s.header.restricted[0] = 'Y';
    for (int f = 1; f <= 3; ++f) {
      s.items.push_back(dbs::make_field_item("GRPS", "ALL", 5 * f, 'V', 6 + f, 28, f, 6 + f, 5));
    }
    add_screen(s);
  }
  RunResult groups(const std::string& keys, const std::string& program = "dbrun") {
    dbrun_test::CallBlockFields cb;
    cb.block = "GRPS1";
    cb.screen = "ALL";
    cb.title = "GROUPS";
    return run_with_call_block(program, cb, keys);
  }
  // Each stored record as "GGGLL NNNNNNNN" (blank ones as ""), in physical order.
  std::vector<std::string> group_records() {
    std::vector<std::string> out;
    for (const std::string& r : read_records(data_path("GRPS"), kGrpsReclen)) {
      out.push_back(r[0] == '\0' ? "" : r.substr(kGrp, 5) + " " + r.substr(kNote, 8));
    }
    return out;
  }
  std::vector<std::string> history() { return read_records(sys_path("A12B"), kHistoryReclen); }
};

int rows_with(const RunResult& r, int row, const std::string& text) {
  int n = 0;
  for (size_t i = 0; i < r.snaps.size(); ++i) {
    if (r.row(static_cast<int>(i), row).find(text) != std::string::npos) ++n;
  }
  return n;
}

// In physical order every selected record is met once: each free new key moves its record in
// place, a taken one is refused with the old text kept and nothing logged. F10 at the refusal
// ends the scan as interrupted, with the records moved before it kept.
TEST_F(MassKey, KeyChangeInPhysicalOrderMovesRecordsAndRefusesATakenKey) {
  make_groups({"A   1X       ", "A   2Y       ", "B   1X       ", "B   3X       ",
               "C   2X       "});
  const std::string change = "C={ENTER}{ENTER}{ENTER}X{ENTER}LS" "Z{ENTER}";
  // B 1 would become Z 1, which A 1 has taken: shown with the key it cannot have. (The
  // records are confirmed one by one, so that the F10 meant for the note is not taken by
  // the scan's look at the keyboard as it starts.)
  RunResult stopped;
  {
    SnapPauses pauses;
    stopped = groups(change + "{ENTER}Y{ENTER}Y{ENTER}{SNAP}{F10}{SNAP}{ENTER}{F10}");
  }
  ASSERT_EQ(stopped.exit_code, 0) << stopped.err;
  ASSERT_GE(stopped.snaps.size(), 3u);
  EXPECT_EQ(stopped.row(0, 23).substr(19, 41), kKeyTaken) << stopped.dump;
  EXPECT_EQ(stopped.row(0, 7).substr(27, 3), "Z  ");
  EXPECT_EQ(stopped.row(0, 8).substr(27, 2), " 1");
  EXPECT_TRUE(stopped.any_row_has(24, "NOTE: Seek was INTERRUPTED.")) << stopped.dump;
  EXPECT_TRUE(stopped.any_row_has(23, count_line("CHANGED", 1))) << stopped.dump;
  EXPECT_EQ(group_records(),
            (std::vector<std::string>{"Z   1 X       ", "A   2 Y       ", "B   1 X       ",
                                      "B   3 X       ", "C   2 X       "}));
  EXPECT_EQ(history().size(), 1u);
  EXPECT_EQ(check(), 0);

  // Again to the end: Z 1 already has the group (counted, not written).
  RunResult r = groups(change + "N{ENTER}{SNAP}{ENTER}{SNAP}{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(rows_with(r, 23, kKeyTaken), 1);
  EXPECT_EQ(r.row(-2, 23).substr(24, 36), count_line("CHANGED", 3)) << r.dump;
  EXPECT_EQ(group_records(),
            (std::vector<std::string>{"Z   1 X       ", "A   2 Y       ", "B   1 X       ",
                                      "Z   3 X       ", "Z   2 X       "}));
  const std::vector<std::string> h = history();
  ASSERT_EQ(h.size(), 3u);
  const char* const old_keys[] = {"A   1", "B   3", "C   2"};
  for (size_t i = 0; i < h.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(h[i].substr(56, 9), "GRP     C");
    EXPECT_EQ(h[i].substr(65, 30), old_keys[i] + std::string(25, ' '));
    EXPECT_EQ(h[i].substr(95, 50), std::string(old_keys[i], 3) + std::string(47, ' '));
    EXPECT_EQ(h[i].substr(145, 50), "Z" + std::string(49, ' '));
  }
  EXPECT_EQ(check(), 0);
}

// In an index range the scan goes on after each old key's place. Records moved to keys ahead
// in the range are met again and passed over: each record is counted once.
TEST_F(MassKey, KeyChangeInAnIndexRangeCountsEachRecordOnce) {
  make_groups({"A   1a       ", "A   2b       ", "A   3c       ", "B   1d       ",
               "C   1e       ", "C   2f       ", "D   1g       "});
  const std::string log = root_ + "/scan.log";
  setenv("DBSUITE_SCAN_LOG", log.c_str(), 1);
  // Refused: A 1 (B 1 is there), C 1 and C 2 (taken by the moved A records).
  RunResult r = groups("C+{ENTER}A{ENTER}C{ENTER}S" "B{ENTER}N{ENTER}"
                       "{SNAP}{ENTER}{SNAP}{ENTER}{SNAP}{ENTER}{SNAP}{ENTER}{F10}");
  unsetenv("DBSUITE_SCAN_LOG");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(first_line(log).substr(0, 8), "source=5") << "the scan went through the index";
  EXPECT_EQ(rows_with(r, 23, kKeyTaken), 3) << r.dump;
  // A 2 and A 3 moved; B 1 already had the group (counted, not written).
  EXPECT_TRUE(r.any_row_has(23, count_line("CHANGED", 3))) << r.dump;
  EXPECT_EQ(group_records(),
            (std::vector<std::string>{"A   1 a       ", "B   2 b       ", "B   3 c       ",
                                      "B   1 d       ", "C   1 e       ", "C   2 f       ",
                                      "D   1 g       "}));
  const std::vector<std::string> h = history();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].substr(65, 5), "A   2");
  EXPECT_EQ(h[1].substr(65, 5), "A   3");
  EXPECT_EQ(check(), 0);
}

// A key change meets a record that another user changed after the scan read it: the record
// moves as it now stands, with the other user's note, or stays when it is no longer selected.
struct MeddledKeyCase {
  const char* name;
  const char* note;  // the other user's note for A 2
  std::vector<std::string> after;
  int changed;
};

class MassKeyMeddled : public MassKey, public ::testing::WithParamInterface<MeddledKeyCase> {
 protected:
  void TearDown() override {
    for (const char* name : {"MEDDLE_PATH", "MEDDLE_RECLEN", "MEDDLE_KEYLEN", "MEDDLE_KEY",
                             "MEDDLE_SET"}) {
      unsetenv(name);
    }
    MassKey::TearDown();
  }
};

TEST_P(MassKeyMeddled, KeyChangeMovesTheRecordAsItNowStands) {
  const MeddledKeyCase& c = GetParam();
  make_groups({"A   1X       ", "A   2X       ", "B   1Y       "});
  setenv("MEDDLE_PATH", (inst_ + "/DATA/GRPS").c_str(), 1);
  setenv("MEDDLE_RECLEN", std::to_string(kGrpsReclen).c_str(), 1);
  setenv("MEDDLE_KEYLEN", "5", 1);
  setenv("MEDDLE_KEY", "A   2", 1);
  setenv("MEDDLE_SET", (std::to_string(kNote) + "=" + c.note).c_str(), 1);
  RunResult r = groups("C={ENTER}{ENTER}{ENTER}X{ENTER}LS" "Z{ENTER}N{ENTER}{SNAP}{ENTER}{F10}",
                       "testprogs/mass_meddler");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.any_row_has(23, count_line("CHANGED", c.changed))) << r.dump;
  EXPECT_EQ(group_records(), c.after);
  EXPECT_EQ(history().size(), static_cast<size_t>(c.changed));
  EXPECT_EQ(check(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, MassKeyMeddled,
    ::testing::Values(
        MeddledKeyCase{"StillSelected", "Xother",
                       {"Z   1 X       ", "Z   2 Xother  ", "B   1 Y       "}, 2},
        MeddledKeyCase{"NoLongerSelected", "Yother",
                       {"Z   1 X       ", "A   2 Yother  ", "B   1 Y       "}, 1}),
    [](const ::testing::TestParamInfo<MeddledKeyCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace records_test
