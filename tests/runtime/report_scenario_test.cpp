// The Report command in whole dbrun runs: a block of sales lines of the test's own, report
// formats written into the installation's A18B, the report chosen by name at the prompt and
// printed to the port's spool file (compared byte for byte with the expected file of the
// case) or to the screen; three failed choices end the program.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "storage/ixfile.h"
#include "sysfiles/call_block.h"
#include "sysfiles/report_format.h"
#include "sysfiles/screen_format.h"
#include "tests/support/records.h"
#include "tests/support/report_cases.h"

namespace records_test {
namespace {

using dbrun_test::RunResult;
namespace rc = report_cases;

const std::vector<DictField> kSaleBlock = {
    {.number = rc::kLine, .name = "LINE", .width = rc::kLineWidth, .kind = 'K'},
    {.number = rc::kCustomer, .name = "CUSTOMER", .width = rc::kCustomerWidth, .kind = 'K'},
    {.number = rc::kOrder, .name = "ORDER", .width = rc::kOrderWidth, .kind = 'K'},
    {.number = rc::kAmount, .name = "AMOUNT", .width = rc::kAmountWidth, .kind = 'K'},
    {.number = rc::kDate, .name = "DATE", .width = rc::kDateWidth, .kind = 'K'},
};

dbs::ScreenFormat sale_screen() {
  dbs::ScreenFormat s;
  s.header = dbs::make_screen_header(rc::kBlock, "MAIN", "");
  for (int f = 1; f <= 5; ++f) {
    s.items.push_back(
        dbs::make_field_item(rc::kBlock, "MAIN", 5 * f, 'V', 6 + f, 28, f, 6 + f, 5));
  }
  return s;
}

class ReportScenario : public RecordScenario {
 protected:
  void SetUp() override {
    RecordScenario::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    add_block(rc::kBlock, kSaleBlock);
    add_screen(sale_screen());
  }

  void add_rows(const std::vector<rc::Row>& rows) {
    std::vector<std::string> records;
    for (size_t i = 0; i < rows.size(); ++i) {
      records.push_back(rc::record_of(static_cast<int>(i) + 1, rows[i]));
    }
    add_records(rc::kBlock, rc::kRecordLength, 6, rc::kLineWidth, records);
  }

  void add_report(const dbs::ReportLayout& layout) {
    dbs::ixfile_reset();
    dbs::IxFile file;
    ASSERT_EQ(dbs::register_indexed(file, inst_ + "/SYS/A18B", dbs::kReportFormatRecordLength,
                                    dbs::kReportFormatKeyLength, "TXT", "ISI"),
              0);
    std::string error;
    ASSERT_TRUE(dbs::write_report_format(file, layout, error)) << error;
    dbs::close_indexed(file);
    dbs::ixfile_reset();
  }

  RunResult dbrun(const std::string& keys) {
    dbrun_test::CallBlockFields cb;
    cb.block = std::string(rc::kBlock) + "1";
    cb.screen = "MAIN";
    cb.user = rc::kUser;
    cb.port = rc::kPort;
    cb.date = std::string(rc::kMonth) + rc::kDay + rc::kYear;
    return run_with_call_block("dbrun", cb, keys);
  }

  // The keys that choose `name` and, when the layout prints one, type the title.
  static std::string choose(const dbs::ReportLayout& layout) {
    std::string keys = layout.name + "{ENTER}{ENTER}";
    for (const auto& it : layout.items) {
      if (it.kind == 'S' && (it.number == dbs::kRfSpecialTitle ||
                             it.number == dbs::kRfSpecialHeading80 ||
                             it.number == dbs::kRfSpecialHeading132)) {
        return keys + rc::kTitle + "{ENTER}";
      }
    }
    return keys;
  }

  std::string spool() const {
    std::ifstream in(inst_ + "/SYS/P01.Prt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  static std::string expected(const std::string& name) {
    std::ifstream in(std::string(DBSUITE_SOURCE_DIR) + "/tests/runtime/reports/" + name,
                     std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

// Snapshots at every pause too, for the lines a program shows only for a pause.
struct SnapPauses {
  SnapPauses() { setenv("DBSUITE_SNAP_PAUSES", "1", 1); }
  ~SnapPauses() { unsetenv("DBSUITE_SNAP_PAUSES"); }
};

// F4: destination 3 (the spool file), the two preferences kept.
constexpr const char* kToSpool = "{F4}3{ENTER}{ENTER}{ENTER}";

TEST_F(ReportScenario, ReportsToTheSpoolFileMatchTheExpectedFiles) {
  for (const rc::Case& c : rc::cases()) {
    SCOPED_TRACE(c.file);
    TearDown();
    SetUp();
    add_rows(c.rows);
    add_report(c.layout);
    // The scan looks ahead for F10, so a letter that the command bar ignores goes first.
    RunResult r = dbrun(std::string(kToSpool) + "R!{ENTER}T" + choose(c.layout) + c.answers +
                        "Q{SNAP}{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err << r.dump;
    EXPECT_EQ(spool(), expected(c.file));
    // Back at the command line, not painted again.
    EXPECT_NE(r.row(-2, 24).find("Add Change"), std::string::npos) << r.dump;
  }
}

// F10 typed ahead interrupts the scan before its first record: the report still ends in
// order, with the no-records line and the trailer.
TEST_F(ReportScenario, F10DuringTheScanStillEndsTheReportWithItsTrailer) {
  std::vector<rc::Row> rows(50, rc::Row{"ACME", "1", "2.00", ""});
  add_rows(rows);
  const rc::Case c = rc::cases()[1];  // the END level with its totals
  add_report(c.layout);
  SnapPauses pauses;
  RunResult r = dbrun(std::string(kToSpool) + "R!{ENTER}T" + choose(c.layout) +
                      "{F10}Q{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.dump.find("NOTE: Seek was INTERRUPTED."), std::string::npos) << r.dump;
  const std::string out = spool();
  const std::string tail = "  ------------------ END OF REPORT # -SALE1    (ENDLVL) "
                           "--------------------\n\n\f";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
  EXPECT_NE(out.find("  No records found which meet specified criteria."), std::string::npos)
      << out;
}

TEST_F(ReportScenario, ReportToTheScreenPagesAndPaintsTheScreenAgain) {
  std::vector<rc::Row> rows;
  for (int i = 0; i < 14; ++i) rows.push_back({i % 2 ? "BEA" : "ANN", "1", "1", ""});
  add_rows(rows);
  add_report(rc::screen_layout());
  RunResult r = dbrun("R!{ENTER}T" + choose(rc::screen_layout()) +
                      "{SNAP}{ENTER}{SNAP}{ENTER}{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 3u) << r.dump;
  // The window full of unread rows waits; no banner page on the screen.
  EXPECT_EQ(r.row(0, 24).substr(17, 45), "Tap ENTER to see the next part of the report.");
  EXPECT_EQ(r.row(0, 14).substr(0, 5), "NAMES");
  EXPECT_EQ(r.dump.find("R E P O R T"), std::string::npos);
  // The end of the report waits, then the screen is painted again with its command line.
  EXPECT_EQ(r.row(1, 24).substr(24, 35), "Tap ENTER when finished viewing.   ");
  std::string window;
  for (int row = 3; row <= 22; ++row) window += r.row(1, row) + "\n";
  EXPECT_NE(window.find("END OF REPORT # -SALE1    (NAMES )"), std::string::npos) << window;
  EXPECT_EQ(r.row(2, 8).substr(4, 8), "CUSTOMER") << r.dump;
  EXPECT_NE(r.row(2, 24).find("Add Change"), std::string::npos) << r.dump;
}

TEST_F(ReportScenario, ThreeFailedChoicesEndTheProgramWithNoReportOk) {
  add_report(rc::order_layout("PLAIN", 0));
  RunResult r = dbrun("R!{ENTER}TNOPE{ENTER}{ENTER}{ENTER}"
                      "NOPE{ENTER}{ENTER}{ENTER}"
                      "NOPE{ENTER}{ENTER}{ENTER}{SNAPPAUSE}");
  EXPECT_NE(r.exit_code, 3) << "the program ends by itself: " << r.err;
  EXPECT_NE(r.dump.find("Please contact System Control for access authority, ANN"),
            std::string::npos)
      << r.dump;
  EXPECT_EQ(dbs::cb_status(), "NO REPORT OK");
}

TEST_F(ReportScenario, TheDemosReportsRunToTheSpoolFile) {
  struct Case {
    const char* block;
    const char* name;
    const char* answers;  // BYCUST: the order lines are not in customer order
    const char* text;     // a line the report must hold
  };
  const Case cases[] = {
      {"CUST1", "CLIST", "", "  CUSTOMERS LISTED:"},
      {"ORDL1", "BYCUST", "Y{ENTER}", "GRAND TOTAL"},
      // The description comes from the parts block through the lookup.
      {"ORDL1", "PARTS", "", "Wood screws 4x40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(inst_ + "/SYS/P01.Prt");
    dbrun_test::CallBlockFields cb;
    cb.block = c.block;
    cb.screen = "MAIN";
    RunResult r = run_with_call_block("dbrun", cb,
                                      std::string(kToSpool) + "R!{ENTER}T" + c.name +
                                          "{ENTER}{ENTER}DEMO{ENTER}" + c.answers +
                                          "Q{SNAP}{F10}");
    ASSERT_EQ(r.exit_code, 0) << r.err << r.dump;
    const std::string out = spool();
    EXPECT_NE(out.find(c.text), std::string::npos) << out.substr(0, 4000);
    EXPECT_NE(out.find(std::string("(") + c.name), std::string::npos);
    EXPECT_EQ(out.back(), '\f');
  }
}

}  // namespace
}  // namespace records_test
