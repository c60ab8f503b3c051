// The report writer fed record by record: a report format laid out, encoded by the store's
// encoder and taken into the run; records handed over one at a time as the scan hands them;
// the spool file compared byte for byte with the expected file of the case.
#include "runtime/report_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "program/print_route.h"
#include "runtime/report_state.h"
#include "sysfiles/report_format.h"
#include "tests/support/program_fixture.h"
#include "tests/support/report_cases.h"

namespace dbrun {
namespace {

using dbs::ReportLayout;
using report_cases::item;
using report_cases::Row;

class ReportRunTest : public dbs_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    start("");
    report_run_reset();
    dbs::set_cb_port(report_cases::kPort);
    dbs::set_cb_user_name(report_cases::kUser);
    dbs::set_cb_month(report_cases::kMonth);
    dbs::set_cb_day(report_cases::kDay);
    dbs::set_cb_year(report_cases::kYear);
    dbs::set_cb_block_id(std::string(report_cases::kBlock) + "1  ");
    std::snprintf(prefix_, sizeof prefix_, "Y  0  ");
    dbs::dictionary().fields = {{prefix_, 6, 'I'},    {line_, 4, 'K'}, {customer_, 8, 'K'},
                                {order_, 5, 'K'},     {amount_, 9, 'K'}, {date_, 6, 'K'},
                                {nullptr, 0, 0}};
    make_message_file();
  }
  void TearDown() override {
    report_run_reset();
    ProgramTest::TearDown();
  }

  // Takes `layout` into the run, printing to `dest`.
  void take(const ReportLayout& layout, int dest = dbs::kDestSpool) {
    std::vector<dbs::ReportFormatRecord> records;
    std::string error;
    dbs::ReportBreak none[dbs::kRfMaxLevels];
    ASSERT_TRUE(dbs::encode_report_format(layout, none, records, error)) << error;
    dbs::ReportFormat format;
    format.header = records[0];
    format.records.assign(records.begin() + 1, records.end());
    ReportRun& r = report_run();
    std::snprintf(r.name, sizeof r.name, "%-6.6s", layout.name.c_str());
    std::snprintf(r.title, sizeof r.title, "%-40s", report_cases::kTitle);
    r.start_time = report_cases::kTime;
    r.subcommand = '!';
    r.destination = dest;
    if (dest != dbs::kDestScreen) {
      ASSERT_EQ(dbs::open_print_dest(dbs::kDestScreen, dest), 0);
    }
    ASSERT_EQ(report_take_format(format), ReportTake::kTaken);
  }

  void put(const Row& row) {
    std::snprintf(line_, sizeof line_, "%4d", ++lines_);
    std::snprintf(customer_, sizeof customer_, "%-8.8s", row.customer);
    std::snprintf(order_, sizeof order_, "%5.5s", row.order);
    std::snprintf(amount_, sizeof amount_, "%9.9s", row.amount);
    std::snprintf(date_, sizeof date_, "%-6.6s", row.date);
  }
  void feed(const Row& row) {
    put(row);
    ASSERT_TRUE(report_record());
  }

  // Runs a whole report over `rows` to the spool file and returns the file's bytes.
  std::string run(const ReportLayout& layout, const std::vector<Row>& rows) {
    take(layout);
    report_banner();
    for (const Row& row : rows) feed(row);
    end_report();
    dbs::close_print_handle();
    return read_host("P01.Prt");
  }

  static std::string expected(const std::string& name) {
    std::ifstream in(std::string(DBSUITE_SOURCE_DIR) + "/tests/runtime/reports/" + name,
                     std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  int lines_ = 0;
  char prefix_[7], line_[12], customer_[9], order_[6], amount_[10], date_[7];
};

TEST_F(ReportRunTest, SpoolFilesMatchTheExpectedReports) {
  for (const report_cases::Case& c : report_cases::cases()) {
    SCOPED_TRACE(c.file);
    start(c.answers);
    dbs::print_state_reset();
    std::remove(host("P01.Prt").c_str());
    report_run_reset();
    lines_ = 0;
    EXPECT_EQ(run(c.layout, c.rows), expected(c.file));
    // A sequence check answered Y is not asked again (the key script holds one answer).
    if (*c.answers != '\0') {
      EXPECT_EQ(report_run().sequence_check, 'N');
    }
  }
}

TEST_F(ReportRunTest, AnsweringTheSequenceCheckWithNoEndsTheReportWithItsTotals) {
  start("N{ENTER}");
  take(report_cases::cases()[4].layout);  // the descending customers
  report_banner();
  feed({"CAL", "1", "3.00", ""});
  put({"BEA", "2", "2.00", ""});
  EXPECT_FALSE(report_record());
  end_report();
  dbs::close_print_handle();
  const std::string out = read_host("P01.Prt");
  EXPECT_NE(out.find("   3.00\n\n  ------------------ END OF REPORT # -SALE1"), std::string::npos)
      << out;
  EXPECT_EQ(report_run().selected, 1);
}

TEST_F(ReportRunTest, SpecialDisplaysPrintTheirTexts) {
  struct Case {
    int type;
    int records;
    std::string printed;  // the detail lines after the page header "H"
  };
  const Case cases[] = {
      {dbs::kRfSpecialRule80, 1, "\n " + std::string(78, '-')},
      {dbs::kRfSpecialDate, 1, "\n    03/04/26"},
      {dbs::kRfSpecialTitle, 1,
       "\n    " + (std::string(report_cases::kTitle) + std::string(40, ' ')).substr(0, 40)},
      {dbs::kRfSpecialTime, 1, "\n    14:05:09"},
      {dbs::kRfSpecialFileName, 1, "\n    -SALE1  "},
      {dbs::kRfSpecialPage, 1, "\n    PAGE    0"},
      {dbs::kRfSpecialNewPage, 1, "\f"},
      {dbs::kRfSpecialRule132, 1, "\n " + std::string(131, '-')},
      // The empty line the store puts in a gap (line 3 here) moves down one line.
      {dbs::kRfSpecialEmptyLine, 1, "\nX\n\nY"},
      // A copy of the page header: not after the page header itself, so only for the second.
      {dbs::kRfSpecialCopyHeader, 2, "\nH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    dbs::print_state_reset();
    std::remove(host("P01.Prt").c_str());
    report_run_reset();
    ReportLayout l;
    l.block_id = report_cases::kBlock;
    l.name = "SPECS";
    l.header_lines = 1;
    l.detail_lines = 1;
    l.items = {item('P', 1, 1, 1, 0, "H"), item('S', 2, 2, 5, c.type)};
    if (c.type == dbs::kRfSpecialEmptyLine) {
      l.detail_lines = 3;
      l.items = {item('P', 1, 1, 1, 0, "H"), item('P', 2, 2, 1, 0, "X"),
                 item('P', 2, 4, 1, 0, "Y")};
    }
    const std::string out = run(l, std::vector<Row>(c.records, Row{"A", "1", "1", ""}));
    const size_t from = out.find("*\nH") + 3;
    const size_t to = out.find("\n\n  ------------------ END OF REPORT");
    ASSERT_NE(from, std::string::npos + 3);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(out.substr(from, to - from), c.printed);
  }
}

TEST_F(ReportRunTest, AReportWhoseSpoolWritesFailEndsWithThePrintFailure) {
  take(report_cases::cases()[0].layout);
  report_banner();
  plat::fail_write_after(1);
  for (int i = 0; i < 200; ++i) feed({"ACME", "1", "1.00", ""});
  EXPECT_EQ(dbs_test::fatal_status([] { end_report(); }), dbs::kFatalPrint);
  plat::fail_write_after(0);
  EXPECT_TRUE(report_run().items.empty());
}

// The rows of every snapshot the headless console took so far.
std::vector<std::vector<std::string>> snapshots() {
  std::vector<std::vector<std::string>> out(1);
  std::istringstream in(plat::headless_snapshots());
  std::string line;
  while (std::getline(in, line)) {
    if (line == "----") {
      out.emplace_back();
    } else {
      out.back().push_back(line);
    }
  }
  out.pop_back();
  return out;
}

TEST_F(ReportRunTest, ScreenReportPausesWhenTheWindowHoldsOnlyUnreadLines) {
  start("{SNAP}{ENTER}{SNAP}{ENTER}");
  paint(1, 1, "TITLE ROW");
  paint(5, 1, "OLD PAINTED ITEM");
  take(report_cases::screen_layout(), dbs::kDestScreen);
  report_banner();
  const char* names[] = {"ANN", "BEA", "CAL", "DAN", "EVE", "FAY", "GUS", "HAL", "IDA",
                         "JON", "KAY", "LEE"};
  for (const char* n : names) feed({n, "1", "1", ""});
  end_report();

  const auto snaps = snapshots();
  ASSERT_EQ(snaps.size(), 2u);
  // The window (rows 3 to 22) filled with 20 unread rows: the first row and the ten empty
  // lines of the screen's new page, the header line and eight names; the ninth name waits.
  const auto& full = snaps[0];
  EXPECT_EQ(full[0].substr(0, 9), "TITLE ROW");
  EXPECT_EQ(full[4], std::string(80, ' '));
  EXPECT_EQ(full[13].substr(0, 5), "NAMES");
  EXPECT_EQ(full[14].substr(0, 6), "  ANN ");
  EXPECT_EQ(full[21].substr(0, 6), "  HAL ");
  EXPECT_EQ(full[23].substr(kPagerPromptColumn - 1, std::string(kPagerPrompt).size()),
            kPagerPrompt);
  // At the end: the rest of the names, the trailer, the finished-viewing wait; no banner
  // page and no form feed on the screen.
  const auto& end = snaps[1];
  EXPECT_EQ(end[23].substr(24, 35), "Tap ENTER when finished viewing.   ");
  std::string window;
  for (int r = 2; r < 22; ++r) window += end[r] + "\n";
  EXPECT_NE(window.find("  LEE "), std::string::npos) << window;
  EXPECT_NE(window.find("END OF REPORT # -SALE1    (NAMES )"), std::string::npos) << window;
  EXPECT_EQ(window.find("R E P O R T"), std::string::npos);
  EXPECT_EQ(end[0].substr(0, 9), "TITLE ROW");
}

}  // namespace
}  // namespace dbrun
