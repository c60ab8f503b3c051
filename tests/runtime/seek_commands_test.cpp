// Show, Total and eXtract in whole dbrun runs on the demo installation: the prompts and their
// places, the closing lines, restricted records, the index range, the criteria entry's
// refusals, the port's subsets and their reservation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/records.h"

namespace records_test {
namespace {

using dbrun_test::RunResult;

constexpr int kOrdlReclen = 57;
constexpr int kControlReclen = 45;

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// The name field of the customer screen (row 8, column 28).
std::string shown_name(const RunResult& r, int snap) { return trimmed(r.row(snap, 8).substr(27, 24)); }

// Leaves dbrun from the command bar after a scan that ends without a prompt: F10 typed
// ahead would interrupt the scan, a Backspace is left for the bar, which ignores it.
constexpr const char* kQuit = "{BS}{F10}";

// Passes the customer number and types `name` into the name field; `how` answers "Matched
// how?" and S starts the seek.
std::string by_name(const std::string& name, const std::string& how = "L") {
  return "{ENTER}" + name + "{ENTER}" + how + "S";
}

class Seek : public RecordScenario {
 protected:
  RunResult dbrun(const std::string& keys, const std::string& restriction = "0",
                  const std::string& screen = "MAIN") {
    return run_with_call_block("dbrun", customers(screen, restriction), keys);
  }
  RunResult order_lines(const std::string& keys) {
    dbrun_test::CallBlockFields cb;
    cb.block = "ORDL1";
    cb.screen = "MAIN";
    cb.title = "ORDERS";
    return run_with_call_block("dbrun", cb, keys);
  }
  std::vector<std::string> customers_stored() { return read_records(data_path("CUST"), kCustReclen); }
  std::vector<std::string> subset(char letter) { return read_records(sys_path(std::string("01") + letter), kCustReclen); }
  std::string control() { return find_record(read_records(sys_path("A08B"), kControlReclen), 0, "01"); }
  char control_flag() {
    const std::string rec = control();
    return rec.size() > 40 ? rec[40] : '?';
  }
  std::string control_code() { return control().substr(41, 4); }

  static std::vector<std::string> keys_of(const std::vector<std::string>& records) {
    std::vector<std::string> out;
    for (const std::string& r : records) out.push_back(r.substr(kCustNo, 5));
    return out;
  }
  // Customers whose name begins with `prefix`, in physical order.
  std::vector<std::string> named(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& rec : customers_stored()) {
      if (rec.compare(kCustName, prefix.size(), prefix) == 0 && rec.substr(1, 3) == "  0") {
        out.push_back(rec);
      }
    }
    return out;
  }
};

// Snapshots at every pause too, for the lines a program shows only for a pause.
struct SnapPauses {
  SnapPauses() { setenv("DBSUITE_SNAP_PAUSES", "1", 1); }
  ~SnapPauses() { unsetenv("DBSUITE_SNAP_PAUSES"); }
};

bool any_snapshot_has(const RunResult& r, const std::string& text) {
  return r.dump.find(text) != std::string::npos;
}

TEST_F(Seek, ShowOfOneRecordShowsItWithoutTheNextPrompt) {
  RunResult r = dbrun("S={ENTER}T" + by_name("Harold Patel") + "{SNAP}{ENTER}{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 2u);
  EXPECT_EQ(shown_name(r, 0), "Harold Patel");
  EXPECT_EQ(r.row(0, 23).substr(20, 41), "This is the last record meeting criteria.");
  EXPECT_EQ(r.row(0, 24).substr(24, 33), "Tap ENTER when ready to continue.");
  EXPECT_FALSE(any_snapshot_has(r, "Tap ENTER to display next record"));
  EXPECT_EQ(r.row(0, 1).substr(79, 1), "T");
  // ENTER at the continue prompt brings the command bar back.
  EXPECT_NE(r.row(1, 24).find("Add Change"), std::string::npos) << r.row(1, 24);
  EXPECT_EQ(control_flag(), 'Y');
}

TEST_F(Seek, ShowOfThreeRecordsPromptsWhenTheNextOneIsFound) {
  const std::vector<std::string> larsen = named("Harold Larsen");
  ASSERT_EQ(larsen.size(), 3u);
  RunResult r = dbrun("S={ENTER}T" + by_name("Harold Larsen") +
                      "{SNAP}{ENTER}{SNAP}{ENTER}{SNAP}{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 3u);
  const std::string prompt = "Tap ENTER to display next record, or 'S' to stop.";
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(r.row(s, 24).substr(16, prompt.size()), prompt);
    EXPECT_EQ(r.row(s, 7).substr(27, 5), larsen[static_cast<size_t>(s)].substr(kCustNo, 5));
  }
  EXPECT_EQ(r.row(2, 7).substr(27, 5), larsen[2].substr(kCustNo, 5));
  EXPECT_EQ(r.row(2, 23).substr(20, 41), "This is the last record meeting criteria.");
  EXPECT_EQ(r.row(2, 24).substr(24, 33), "Tap ENTER when ready to continue.");
}

TEST_F(Seek, ShowStoppedWithSKeepsTheRecordAndEndsWithoutTheClosingLines) {
  // Keep-data Y, so that the command bar keeps what the command left in the fields; each
  // record is shown first and then prompted for.
  RunResult r = dbrun("{F4}{ENTER}Y{ENTER}{ENTER}S={ENTER}T" + by_name("Harold Larsen") +
                      "{ENTER}S{ENTER}{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(any_snapshot_has(r, "This is the last record meeting criteria."));
  EXPECT_FALSE(any_snapshot_has(r, "Tap ENTER when ready to continue."));
  EXPECT_EQ(r.row(0, 7).substr(27, 5), named("Harold Larsen")[1].substr(kCustNo, 5));
  EXPECT_NE(r.row(0, 24).find("Add Change"), std::string::npos) << r.row(0, 24);
}

TEST_F(Seek, ShowWithoutAMatchSaysSoAndAsksNothingMore) {
  SnapPauses pauses;
  RunResult r = dbrun("S={ENTER}T" + by_name("Zebedee", "F") + "{SNAP}" + kQuit);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(any_snapshot_has(r, "Tap ENTER when ready to continue."));
  // The line for the pause, then the command bar.
  size_t s = 0;
  while (s < r.snaps.size() && r.row(static_cast<int>(s), 24).find("No records found which meet "
                                                                   "specified criteria.") != 18) {
    ++s;
  }
  ASSERT_LT(s + 1, r.snaps.size()) << r.dump;
  EXPECT_NE(r.row(static_cast<int>(s + 1), 24).find("Add Change"), std::string::npos) << r.dump;
}

TEST_F(Seek, TotalOfEveryRecordCountsOnlyTheRecordsTheScreenGrants) {
  int code0 = 0, code5 = 0;
  const std::vector<std::string> all = customers_stored();
  for (const std::string& rec : all) {
    if (rec.substr(1, 3) == "  0") ++code0;
    if (rec.substr(1, 3) == "  5") ++code5;
  }
  struct Case {
    std::string screen, restriction;
    int expected;
  };
  for (const Case& c : {Case{"MAIN", "0", code0}, Case{"MAIN", "5", code0 + code5},
                        Case{"ADMIN", "0", static_cast<int>(all.size())}}) {
    SCOPED_TRACE(c.screen + " " + c.restriction);
    dbrun_test::CallBlockFields cb = customers("", c.restriction);
    const std::string screen_keys =
        c.screen == "ADMIN" ? "ADMIN{ENTER}SECRET{ENTER}" : "MAIN{ENTER}{ENTER}";
    RunResult r = run_with_call_block("dbrun", cb, screen_keys + "T!{ENTER}T{SNAP}{ENTER}{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    char line[64];
    std::snprintf(line, sizeof line, "Total number records meeting criteria = %6d", c.expected);
    EXPECT_EQ(r.row(0, 23).substr(17, std::string(line).size()), line);
  }
}

}  // namespace
}  // namespace records_test

namespace records_test {
namespace {

using dbrun_test::RunResult;

class Subsets : public Seek {
 protected:
  RunResult parts(const std::string& keys) {
    dbrun_test::CallBlockFields cb;
    cb.block = "PART1";
    cb.screen = "MAIN";
    cb.title = "PARTS";
    return run_with_call_block("dbrun", cb, keys);
  }
  // eXtract of every customer named `name`... from `from` (T, P or S); `add` answers the
  // ADD question when it is asked.
  RunResult extract(const std::string& from, const std::string& name, const std::string& add = "") {
    return dbrun("X={ENTER}" + from + (add.empty() ? "" : add + "{ENTER}") + by_name(name) + kQuit);
  }
};

TEST_F(Subsets, ExtractFromTheDataFileFillsThePrimarySubsetForShowAndTotal) {
  RunResult x = extract("T", "Harold");
  ASSERT_EQ(x.exit_code, 0) << x.err;
  // A fresh port's subsets belonged to no data file: no ADD question, both emptied.
  EXPECT_FALSE(any_snapshot_has(x, "Do you want to ADD"));
  EXPECT_EQ(keys_of(subset('P')), keys_of(named("Harold")));
  EXPECT_TRUE(subset('S').empty());
  EXPECT_EQ(control_code(), "CUST");
  EXPECT_EQ(control_flag(), 'Y');
  // eXtract shows no count and asks for nothing at the end.
  EXPECT_FALSE(any_snapshot_has(x, "Tap ENTER when ready to continue."));

  RunResult t = dbrun("T={ENTER}P" + by_name("Harold Larsen") + "{SNAP}{ENTER}{F10}");
  ASSERT_EQ(t.exit_code, 0) << t.err;
  EXPECT_EQ(t.row(0, 23).substr(17, 46), "Total number records meeting criteria =      3");
  EXPECT_EQ(t.row(0, 1).substr(79, 1), "P");

  RunResult s = dbrun("S={ENTER}P" + by_name("Harold Patel") + "{SNAP}{ENTER}{F10}");
  ASSERT_EQ(s.exit_code, 0) << s.err;
  EXPECT_EQ(shown_name(s, 0), "Harold Patel");
  EXPECT_EQ(s.row(0, 23).substr(20, 41), "This is the last record meeting criteria.");
  EXPECT_EQ(control_flag(), 'Y');
}

TEST_F(Subsets, ExtractFromThePrimaryAddsToTheSecondaryOnlyWithY) {
  ASSERT_EQ(extract("T", "Harold").exit_code, 0);
  RunResult fresh = dbrun("X={ENTER}P{SNAP}N{ENTER}" + by_name("Harold Larsen") + kQuit);
  ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
  EXPECT_EQ(fresh.row(0, 24).substr(18, 44), "Do you want to ADD to the existing subsets? ");
  EXPECT_EQ(keys_of(subset('S')), keys_of(named("Harold Larsen")));

  // Answers other than Y and N ask again.
  ASSERT_EQ(extract("P", "Harold Hughes", "Q{ENTER}Y").exit_code, 0);
  std::vector<std::string> both = keys_of(named("Harold Larsen"));
  for (const std::string& k : keys_of(named("Harold Hughes"))) both.push_back(k);
  EXPECT_EQ(keys_of(subset('S')), both);

  ASSERT_EQ(extract("P", "Harold Patel", "N").exit_code, 0);
  EXPECT_EQ(keys_of(subset('S')), keys_of(named("Harold Patel")));
  // The primary subset was only read.
  EXPECT_EQ(keys_of(subset('P')), keys_of(named("Harold")));
  EXPECT_EQ(control_flag(), 'Y');
}

TEST_F(Subsets, ExtractOntoAnotherDataFilesSubsetsEmptiesBothAndRenamesTheCode) {
  ASSERT_EQ(extract("T", "Harold").exit_code, 0);
  ASSERT_EQ(extract("P", "Harold Larsen", "N").exit_code, 0);
  ASSERT_FALSE(subset('S').empty());

  // Another data file's subsets are not searched.
  RunResult refused = parts("S!{ENTER}P{SNAP}{ENTER}{F10}");
  ASSERT_EQ(refused.exit_code, 0) << refused.err;
  EXPECT_NE(refused.row(0, 24).find("These subsets belong to another data file"),
            std::string::npos) << refused.row(0, 24);
  EXPECT_EQ(control_flag(), 'Y');

  RunResult x = parts(std::string("X!{ENTER}T") + kQuit);
  ASSERT_EQ(x.exit_code, 0) << x.err;
  EXPECT_FALSE(any_snapshot_has(x, "Do you want to ADD"));
  const std::vector<std::string> stored = read_records(data_path("PART"), 51);
  std::vector<std::string> visible;
  for (const std::string& r : stored) {
    if (r.substr(1, 3) == "  0") visible.push_back(r);
  }
  EXPECT_EQ(read_records(sys_path("01P"), 51), visible);
  EXPECT_TRUE(read_records(sys_path("01S"), 51).empty());
  EXPECT_EQ(control_code(), "PART");
  EXPECT_EQ(control_flag(), 'Y');
}

}  // namespace
}  // namespace records_test

#include "tests/support/blocked_run.h"

namespace records_test {
namespace {

using dbrun_test::RunResult;

class Reservation : public Subsets {
 protected:
  // A dbrun of the same port blocked in the criteria entry of an eXtract from the data file,
  // holding the subsets.
  void start_holder() {
    std::string error;
    ASSERT_TRUE(holder_.start("dbrun", inst_, root_, dbrun_test::call_block_bytes(customers("MAIN")),
                              "X={ENTER}T", error))
        << error;
  }
  dbrun_test::BlockedRun holder_;
};

TEST_F(Reservation, SubsetsHeldByAnotherCommandOfThePortGiveI007UntilItsProgramDies) {
  start_holder();
  EXPECT_EQ(control_flag(), 'N');
  RunResult refused = dbrun("T!{ENTER}P{SNAP}{ENTER}{F10}");
  ASSERT_EQ(refused.exit_code, 0) << refused.err;
  EXPECT_NE(refused.row(0, 24).find("The subsets are in use by another user. Sorry ANN"),
            std::string::npos) << refused.row(0, 24);
  // Searching the data file itself needs no subsets.
  RunResult data = dbrun("T!{ENTER}T{SNAP}{ENTER}{F10}");
  EXPECT_NE(data.row(0, 23).find("Total number records meeting criteria ="), std::string::npos);
  EXPECT_EQ(control_flag(), 'N');

  // A killed holder leaves its 'N' behind, but no claim: the next command takes over.
  holder_.kill_now();
  EXPECT_EQ(control_flag(), 'N');
  RunResult taken = dbrun("T!{ENTER}P{SNAP}{ENTER}{F10}");
  ASSERT_EQ(taken.exit_code, 0) << taken.err;
  EXPECT_NE(taken.row(0, 23).find("Total number records meeting criteria =      0"),
            std::string::npos) << taken.row(0, 23);
  EXPECT_EQ(control_flag(), 'Y');
}

TEST_F(Reservation, EveryWayOutOfAQueryFreesTheSubsets) {
  ASSERT_EQ(extract("T", "Harold").exit_code, 0);
  struct Case {
    const char* name;
    std::string keys;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {"end", "T!{ENTER}P{ENTER}{F10}", 0},
      {"F1 at the file menu", "X={ENTER}{F1}{F10}", 0},
      {"F2 at the ADD question", "X={ENTER}P{F2}{F10}", 0},
      {"F2 in the criteria", "S={ENTER}P{F2}{F10}", 0},
      {"F1 at the connective", "S={ENTER}P{ENTER}Harold{ENTER}L{F1}{F10}", 0},
      {"F1 at the next record", "S={ENTER}P{ENTER}Harold{ENTER}LS{ENTER}{F1}{F10}", 0},
      {"F10 during the scan", "S={ENTER}P{ENTER}Harold{ENTER}LS{F10}{BS}{F10}", 0},
      {"key script ends in the criteria", "S={ENTER}P", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = dbrun(c.keys);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(control_flag(), 'Y');
    // Nothing else is left behind: the next command takes the subsets.
    RunResult next = dbrun("T!{ENTER}P{SNAP}{ENTER}{F10}");
    EXPECT_NE(next.row(0, 23).find("Total number records meeting criteria ="), std::string::npos)
        << next.row(0, 24);
  }
}

TEST_F(Reservation, APortWithoutAControlRecordEndsTheProgramWithS016) {
  // Port 77 has no record (dbtool run would have made one).
  RunResult r = run_with_call_block("dbrun", [&] {
    dbrun_test::CallBlockFields cb = customers("MAIN");
    cb.port = "77";
    return cb;
  }(), "T!{ENTER}P{SNAP}{ENTER}");
  EXPECT_NE(r.row(0, 24).find("Subset control file has no record for port 77"),
            std::string::npos) << r.row(0, 24);
  // The run ended there, through the quit path: the script has no F10 for the command bar.
  EXPECT_EQ(r.exit_code, 0) << r.err;

  // The calling program makes the port's record before it starts a program on the port.
  RunResult called = run("dbtool run dbrun --block CUST1 --screen MAIN --port 77",
                         "X={ENTER}T" + by_name("Harold Patel") + kQuit);
  ASSERT_EQ(called.exit_code, 0) << called.err << called.out;
  const std::string rec = find_record(read_records(sys_path("A08B"), kControlReclen), 0, "77");
  ASSERT_EQ(rec.size(), 45u);
  EXPECT_EQ(rec.substr(40, 5), "YCUST");
  EXPECT_EQ(read_records(sys_path("77P"), kCustReclen).size(), 1u);
}

}  // namespace
}  // namespace records_test

#include "platform/process.h"
#include "sysfiles/call_block.h"

namespace records_test {
namespace {

using dbrun_test::RunResult;

// What the scan log says about the last scan: records read and selected.
struct ScanLog {
  std::string path;
  explicit ScanLog(const std::string& p) : path(p) { setenv("DBSUITE_SCAN_LOG", p.c_str(), 1); }
  ~ScanLog() { unsetenv("DBSUITE_SCAN_LOG"); }
  std::string last() const {
    std::ifstream in(path);
    std::string line, lastline;
    while (std::getline(in, line)) lastline = line;
    return lastline;
  }
};

class Criteria : public Seek {};

TEST_F(Criteria, AnIndexRangeOnTheKeyReadsOnlyTheKeysInRange) {
  ScanLog log(root_ + "/scan.log");
  const std::vector<std::string> lines = read_records(data_path("ORDL"), kOrdlReclen);
  auto in_range = [&](const std::string& low, const std::string& high) {
    int n = 0;
    for (const std::string& r : lines) {
      const std::string order = r.substr(6, 6);
      if (r[0] != '\0' && order >= low && order <= high && r.substr(1, 3) == "  0") ++n;
    }
    return n;
  };
  struct Case {
    const char* name;
    std::string keys;
    std::string low, high;
  };
  const std::vector<Case> cases = {
      {"= on the order number", "T={ENTER}T100010{ENTER}S", "100010", "100010"},
      {"+ on the order number", "T+{ENTER}T100010{ENTER}100013{ENTER}S", "100010", "100013"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int expected = in_range(c.low, c.high);
    ASSERT_GT(expected, 1);
    RunResult r = order_lines(c.keys + "{SNAP}{ENTER}{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    char line[64];
    std::snprintf(line, sizeof line, "Total number records meeting criteria = %6d", expected);
    EXPECT_EQ(r.row(0, 23).substr(17, std::string(line).size()), line) << r.row(0, 24);
    // The keys in range and the first one above them.
    char want[64];
    std::snprintf(want, sizeof want, "source=5 read=%d selected=%d", expected + 1, expected);
    EXPECT_EQ(log.last(), want);
  }
}

TEST_F(Criteria, AnExactKeyThatIsTheFirstOfTheFileIsFoundThroughTheIndex) {
  ScanLog log(root_ + "/scan.log");
  const std::string first = customers_stored()[0].substr(kCustNo, 5);
  RunResult r = dbrun("T={ENTER}T" + first + "{ENTER}S{SNAP}{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.row(0, 23).substr(17, 46), "Total number records meeting criteria =      1");
  EXPECT_EQ(log.last(), "source=5 read=2 selected=1");
}

TEST_F(Criteria, TheIndexDrivesOnlyAKeyMatchFromItsStartWithoutAlternatives) {
  ScanLog log(root_ + "/scan.log");
  struct Case {
    const char* name;
    std::string keys;
    int source;
  };
  const std::vector<Case> cases = {
      {"= full length", "T={ENTER}T10004{ENTER}S{ENTER}", 5},
      {"= Default through the field's edit", "T={ENTER}T4{ENTER}DS{ENTER}", 5},
      {"= Left-Just", "T={ENTER}T1000{ENTER}LS{ENTER}", 5},
      {"= Floating", "T={ENTER}T1000{ENTER}FS{ENTER}", 1},
      {"= Right-Just", "T={ENTER}T004{ENTER}RS{ENTER}", 1},
      {"~", "T~{ENTER}T10004{ENTER}S{ENTER}", 1},
      {"+", "T+{ENTER}T10004{ENTER}10100{ENTER}S{ENTER}", 5},
      {"an Or anywhere", "T={ENTER}T10004{ENTER}O={ENTER}{ENTER}Harold{ENTER}LS{ENTER}", 1},
      // The first eXtract of the port reassigns its subsets; the next one asks about ADD.
      {"eXtract asks, Y", "X={ENTER}T10004{ENTER}SY{ENTER}{BS}", 5},
      {"eXtract asks, N", "X={ENTER}TN{ENTER}10004{ENTER}SN{ENTER}{BS}", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = dbrun(c.keys + "{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(log.last().substr(0, 8), "source=" + std::to_string(c.source));
  }
  // The question of eXtract, on its row and column.
  RunResult r = dbrun("X={ENTER}TN{ENTER}10004{ENTER}S{SNAP}Y{ENTER}{BS}{F10}");
  EXPECT_EQ(r.row(0, 23).substr(16, 46), "Is it alright to use the index for this seek? ");
}

TEST_F(Criteria, AfterTheFifthCriterionTheSeekStartsWithoutAQuestion) {
  // (Harold, Larsen, arol, sen, H): five And criteria on the name.
  const std::string keys = "T={ENTER}T{ENTER}Harold{ENTER}LA={ENTER}Larsen{ENTER}FA="
                           "{ENTER}arol{ENTER}FA={ENTER}sen{ENTER}FA={ENTER}H{ENTER}L{SNAP}{ENTER}{F10}";
  RunResult r = dbrun(keys);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.row(0, 23).substr(17, 46), "Total number records meeting criteria =      3");
  EXPECT_EQ(r.row(0, 4).substr(24, 6), "T=====");
}

TEST_F(Criteria, EntriesThatChooseNoFieldOrTheSameFieldAreAskedAgain) {
  SnapPauses pauses;
  const std::string pass_all = "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}";
  // ':' of the name against the city: passing every field (E020), a bad comparison letter
  // (E021), the name again (E022), then the city.
  const std::string compare = "T:{ENTER}T" + pass_all + "{SNAP}{ENTER}" + "{ENTER}Harold{ENTER}"
                              "Q{ENTER}{SNAP}{ENTER}={ENTER}{SNAP}" + pass_all + "{SNAP}{ENTER}" +
                              "{ENTER}X{ENTER}{SNAP}{ENTER}" + "{ENTER}{ENTER}{ENTER}X{ENTER}S";
  RunResult r = dbrun(compare + "{SNAP}{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.any_row_has(24, "No target field was chosen. Sorry ANN")) << r.dump;
  EXPECT_TRUE(r.any_row_has(24, "Comparison type must be one of = < > ~"));
  EXPECT_TRUE(r.any_row_has(24, "The comparison field must differ from the target"));
  EXPECT_TRUE(r.any_row_has(24, "Enter an X in the comparison field..."));
  EXPECT_EQ(r.row(-2, 23).substr(17, 46), "Total number records meeting criteria =      0");

  // A range whose upper end was passed asks for it again.
  RunResult range =
      dbrun("T+{ENTER}T{ENTER}A{ENTER}{ENTER}{SNAP}{ENTER}B{ENTER}S{SNAP}{ENTER}{F10}");
  ASSERT_EQ(range.exit_code, 0) << range.err;
  EXPECT_TRUE(range.any_row_has(24, "No target field was chosen. Sorry ANN"));
  int expected = 0;
  for (const std::string& rec : customers_stored()) {
    if (rec.substr(1, 3) == "  0" && rec.substr(kCustName, 1) >= "A" && rec.substr(kCustName, 1) <= "B") {
      ++expected;
    }
  }
  char line[64];
  std::snprintf(line, sizeof line, "Total number records meeting criteria = %6d", expected);
  EXPECT_TRUE(range.any_row_has(23, line)) << range.dump;
}

TEST_F(Criteria, F10DuringTheScanInterruptsIt) {
  SnapPauses pauses;
  RunResult r = dbrun("T!{ENTER}T{F10}{SNAP}{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.any_row_has(24, "            NOTE: Seek was INTERRUPTED.  Results may be incomplete!"))
      << r.dump;
  EXPECT_EQ(r.row(-2, 23).substr(17, 46), "Total number records meeting criteria =      0");
  EXPECT_EQ(control_flag(), 'Y');
}

class LookupShow : public Seek {
 protected:
  RunResult qvlkup(const std::string& keys) {
    const int fd = plat::far_memory_create(64);
    EXPECT_GE(fd, 0);
    RunResult r = run_with_call_block("QVLKUP", customers(""), "MAIN{ENTER}{ENTER}" + keys,
                                      dbs::far_address_text(fd, 0));
    plat::far_memory_close(fd);
    return r;
  }
};

TEST_F(LookupShow, ExactAndPartialMatchesShowEachRecordThenPrompt) {
  struct Case {
    const char* name;
    std::string value, reply;
    std::vector<std::string> found;
  };
  // The lookup runtime sees every record, restricted or not.
  auto names = [&](const std::string& text, bool partial) {
    std::vector<std::string> out;
    for (const std::string& rec : customers_stored()) {
      const std::string name = rec.substr(kCustName, 24);
      if (partial ? name.find(text) != std::string::npos : name.compare(0, text.size(), text) == 0) {
        out.push_back(rec.substr(kCustNo, 5));
      }
    }
    return out;
  };
  const std::vector<Case> cases = {
      {"exact", "Harold Patel", "{ENTER}", names("Harold Patel", false)},
      {"exact is a prefix", "Harold", "{ENTER}", names("Harold", false)},
      {"partial", "Larsen", "P{ENTER}", names("Larsen", true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every record is shown and then prompted for, also the last one.
    std::string keys = "S={ENTER}T{ENTER}" + c.value + "{ENTER}{SNAP}" + c.reply + "{ENTER}";
    for (size_t i = 0; i < c.found.size(); ++i) keys += "{SNAP}{ENTER}";
    RunResult r = qvlkup(keys + "{SNAP}{ENTER}{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.row(0, 24).substr(15, 50), "Tap ENTER for exact match, or P for Partial match ");
    EXPECT_EQ(r.row(1, 7).substr(27, 5), c.found[0]);
    EXPECT_NE(r.row(1, 24).find("Tap ENTER to display next record, or 'S' to stop."),
              std::string::npos);
    const int last = static_cast<int>(c.found.size());
    EXPECT_EQ(r.row(last, 7).substr(27, 5), c.found.back());
    EXPECT_EQ(r.row(last + 1, 23).substr(20, 41), "This is the last record meeting criteria.");
  }
}

TEST_F(LookupShow, AKeyCriterionAsksTheConnectiveAndTheIndexQuestionsOfTheLookupRuntime) {
  const std::string first = customers_stored()[0].substr(kCustNo, 5);
  // A full-length value: no exact-or-partial question.
  RunResult r = qvlkup("S={ENTER}T" + first + "{ENTER}{SNAP}Q{ENTER}{SNAP}{ENTER}{SNAP}Y{ENTER}"
                       "{SNAP}{ENTER}{SNAP}{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 5u);
  EXPECT_EQ(r.row(0, 23).substr(9, 57), "Do you wish to specify an (A)dditional criterion or start");
  EXPECT_EQ(r.row(0, 24).substr(7, 62),
            "an alternate set of (N)ew criteria? (Tap ENTER to begin seek) ");
  // Any other answer asks again.
  EXPECT_EQ(r.row(1, 23).substr(9, 25), "Do you wish to specify an");
  EXPECT_EQ(r.row(2, 23).substr(16, 46), "Is it alright to use the index for this seek? ");
  EXPECT_EQ(r.row(3, 7).substr(27, 5), first);
  EXPECT_EQ(r.row(4, 23).substr(20, 41), "This is the last record meeting criteria.");
}

}  // namespace
}  // namespace records_test
