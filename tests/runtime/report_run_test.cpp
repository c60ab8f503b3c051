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

namespace dbrun {
namespace {

using dbs::ReportItem;
using dbs::ReportLayout;

ReportItem item(char kind, int section, int line, int column, int number = 0,
                std::string text = "", int slot = 0) {
  ReportItem it;
  it.kind = kind;
  it.section = section;
  it.line = line;
  it.column = column;
  it.number = number;
  it.text = std::move(text);
  it.slot = slot;
  return it;
}

// One order line: customer (field 1), order number (field 2), amount (field 3), date (4).
struct Row {
  const char* customer;
  const char* order;
  const char* amount;
  const char* date;
};

class ReportRunTest : public dbs_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    start("");
    report_run_reset();
    dbs::set_cb_port("01");
    dbs::set_cb_user_name("JONES");
    dbs::set_cb_month("03");
    dbs::set_cb_day("21");
    dbs::set_cb_year("26");
    dbs::set_cb_block_id("ORDL   ");
    std::snprintf(prefix_, sizeof prefix_, "Y  0  ");
    dbs::dictionary().fields = {{prefix_, 6, 'I'},   {customer_, 8, 'K'}, {order_, 5, 'I'},
                                {amount_, 9, 'I'},   {date_, 6, 'I'},     {nullptr, 0, 0}};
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
    std::snprintf(r.title, sizeof r.title, "%-40s", "           MONTHLY ORDERS");
    r.start_time = "09:07:00";
    r.subcommand = '!';
    r.destination = dest;
    if (dest != dbs::kDestScreen) {
      ASSERT_EQ(dbs::open_print_dest(dbs::kDestScreen, dest), 0);
    }
    ASSERT_EQ(report_take_format(format), ReportTake::kTaken);
  }

  void feed(const Row& row) {
    std::snprintf(customer_, sizeof customer_, "%-8.8s", row.customer);
    std::snprintf(order_, sizeof order_, "%5.5s", row.order);
    std::snprintf(amount_, sizeof amount_, "%9.9s", row.amount);
    std::snprintf(date_, sizeof date_, "%-6.6s", row.date);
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

  char prefix_[7], customer_[9], order_[6], amount_[10], date_[7];
};

// Page header: the 80-column heading and a column line; detail: customer, order, amount.
ReportLayout order_layout(int levels) {
  ReportLayout l;
  l.block_id = "ORDL";
  l.name = "ORDERS";
  l.page_length = 66;
  l.header_lines = 9;
  l.detail_lines = 1;
  l.break_levels = levels;
  l.items = {
      item('S', 1, 7, 1, dbs::kRfSpecialHeading80),
      item('P', 1, 9, 3, 0, "CUSTOMER"),
      item('P', 1, 9, 14, 0, "ORDER"),
      item('P', 1, 9, 26, 0, "AMOUNT"),
      item('V', 2, 10, 3, 1),
      item('V', 2, 10, 14, 2, "T"),
      item('V', 2, 10, 22, 3, "F(7.2,)"),
  };
  return l;
}

const std::vector<Row> kOrders = {
    {"ACME", "1", "1000.00", "260301"},
    {"ACME", "1", "5.50", "260302"},
    {"ACME", "2", "7.25", "260310"},
    {"BOLT", "3", "12345.6", "260315"},
};

struct Case {
  const char* file;
  ReportLayout layout;
  std::vector<Row> rows;
};

TEST_F(ReportRunTest, SpoolFilesMatchTheExpectedReports) {
  std::vector<Case> cases;

  cases.push_back({"no_levels.PRT", order_layout(0), kOrders});

  ReportLayout end_level = order_layout(1);
  end_level.breaks[0] = dbs::ReportBreak{true, 0, dbs::kRfEndLevel};
  end_level.items.push_back(item('P', 3, 12, 3, 0, "RECORDS"));
  end_level.items.push_back(item('T', 3, 12, 14, 0, "F(5.)", 1));
  end_level.items.push_back(item('T', 3, 12, 22, 3, "", 2));
  cases.push_back({"end_level.PRT", end_level, kOrders});

  // Level 1 breaks on the order, level 2 on the customer and counts its orders.
  ReportLayout two = order_layout(2);
  two.breaks[0] = dbs::ReportBreak{true, 0, 2};
  two.breaks[1] = dbs::ReportBreak{true, 0, 1};
  two.items.push_back(item('P', 3, 11, 14, 0, "ORDER TOTAL"));
  two.items.push_back(item('T', 3, 11, 26, 3, "F(7.2,)", 1));
  two.items.push_back(item('P', 4, 12, 3, 0, "CUSTOMER TOTAL"));
  two.items.push_back(item('T', 4, 12, 26, 3, "F(7.2,)", 1));
  two.items.push_back(item('P', 4, 13, 3, 0, "ORDERS"));
  two.items.push_back(item('T', 4, 13, 14, dbs::kRfSubBreakTotal, "F(3.)", 2));
  cases.push_back({"two_levels.PRT", two, kOrders});

  cases.push_back({"no_records.PRT", end_level, {}});

  // Page length 12: the heading counts 6 lines, the column line stands on line 9, so three
  // detail lines fit;
  // the customer in the page header (X) appears on the first page only.
  ReportLayout paged = order_layout(0);
  paged.page_length = 12;
  paged.items.insert(paged.items.begin() + 4, item('V', 1, 9, 40, 1, "X"));
  std::vector<Row> many;
  const char* names[] = {"ANN", "BEA", "CAL", "DAN", "EVE", "FAY", "GUS", "HAL", "IDA"};
  for (const char* n : names) many.push_back({n, "9", "1.00", "260101"});
  cases.push_back({"paged.PRT", paged, many});

  ReportLayout special = order_layout(1);
  special.form_size = dbs::kRfFormSpecial;
  special.breaks[0] = dbs::ReportBreak{true, 0, dbs::kRfEndLevel};
  special.items.erase(special.items.begin());  // no heading: special forms are pre-printed
  special.items.push_back(item('V', 2, 10, 40, 4, "D(2"));
  special.items.push_back(item('T', 3, 12, 22, 3, "F(7.2,)", 1));
  cases.push_back({"special_forms.PRT", special, kOrders});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    dbs::print_state_reset();
    std::remove(host("P01.Prt").c_str());
    report_run_reset();
    EXPECT_EQ(run(c.layout, c.rows), expected(c.file));
  }
}

TEST_F(ReportRunTest, RecordsOutOfBreakOrderAreCheckedOnceWhenTheUserGoesOn) {
  start("Y{ENTER}");
  ReportLayout l = order_layout(1);
  l.breaks[0] = dbs::ReportBreak{true, 0, 1};
  l.items.push_back(item('T', 3, 11, 22, 3, "F(7.2,)", 1));
  const std::vector<Row> descending = {
      {"CAL", "1", "3.00", ""}, {"BEA", "2", "2.00", ""}, {"ANN", "3", "1.00", ""}};
  // A second A028 would find the key script empty and end the test with an exception.
  EXPECT_EQ(run(l, descending), expected("out_of_order.PRT"));
  EXPECT_EQ(report_run().sequence_check, 'N');
}

TEST_F(ReportRunTest, AnsweringTheSequenceCheckWithNoEndsTheReportWithItsTotals) {
  start("N{ENTER}");
  ReportLayout l = order_layout(1);
  l.breaks[0] = dbs::ReportBreak{true, 0, 1};
  l.items.push_back(item('T', 3, 11, 22, 3, "F(7.2,)", 1));
  take(l);
  report_banner();
  feed({"CAL", "1", "3.00", ""});
  std::snprintf(customer_, sizeof customer_, "%-8.8s", "BEA");
  EXPECT_FALSE(report_record());
  end_report();
  dbs::close_print_handle();
  const std::string out = read_host("P01.Prt");
  EXPECT_NE(out.find("   3.00\n\n  ------------------ END OF REPORT # -ORDL"), std::string::npos)
      << out;
  EXPECT_EQ(report_run().selected, 1);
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
  ReportLayout l;
  l.block_id = "ORDL";
  l.name = "LIST";
  l.header_lines = 2;
  l.detail_lines = 1;
  l.items = {item('S', 1, 1, 1, dbs::kRfSpecialNewPage), item('P', 1, 2, 1, 0, "NAMES"),
             item('V', 2, 3, 3, 1)};
  paint(1, 1, "TITLE ROW");
  paint(5, 1, "OLD PAINTED ITEM");
  take(l, dbs::kDestScreen);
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
  EXPECT_NE(window.find("END OF REPORT # -ORDL     (LIST  )"), std::string::npos) << window;
  EXPECT_EQ(window.find("R E P O R T"), std::string::npos);
  EXPECT_EQ(end[0].substr(0, 9), "TITLE ROW");
}

}  // namespace
}  // namespace dbrun
