// The Report command's preparation: choosing a report by name and password or from the F5
// list, the failed attempts, the title and paper questions.
#include "runtime/commands/report_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "program/print_route.h"
#include "runtime/report_state.h"
#include "runtime/runtime_state.h"
#include "sysfiles/report_format.h"
#include "tests/support/program_fixture.h"

namespace dbrun {
namespace {

dbs::ReportItem item(char kind, int section, int line, int column, int number = 0,
                     std::string text = "") {
  dbs::ReportItem it;
  it.kind = kind;
  it.section = section;
  it.line = line;
  it.column = column;
  it.number = number;
  it.text = std::move(text);
  return it;
}

class ReportCommandTest : public dbs_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    runtime_state_reset();
    ::unsetenv("DBSUITE_PRN");
    dbs::set_cb_block_id("CUST   ");
    dbs::set_cb_user_name("JONES");
    make_message_file();
    make_pair(dbs::kReportFormatCode, dbs::kReportFormatKeyLength);
    dbs::IxFile file;
    ASSERT_EQ(dbs::register_indexed(file, dos(dbs::kReportFormatCode),
                                    dbs::kReportFormatRecordLength,
                                    dbs::kReportFormatKeyLength, "TXT", "ISI"),
              0);
    store(file, "CUST", "ALIST", "", 1, {item('P', 1, 1, 1, 0, "A"), item('V', 2, 2, 1, 1)});
    store(file, "CUST", "HEAD", "SECRET", 1,
          {item('S', 1, 7, 1, dbs::kRfSpecialHeading80), item('V', 2, 8, 1, 1)});
    store(file, "CUST", "FORMS", "", 3, {item('V', 2, 1, 1, 1)});
    store(file, "CUST", "EMPTY", "", 1, {});
    store(file, "ORDL", "OTHER", "", 1, {item('V', 2, 1, 1, 1)});
    dbs::close_indexed(file);
  }
  void TearDown() override {
    ::unsetenv("DBSUITE_PRN");
    runtime_state_reset();
    ProgramTest::TearDown();
  }

  void store(dbs::IxFile& file, const char* block, const char* name, const char* password,
             int form, std::vector<dbs::ReportItem> items) {
    dbs::ReportLayout l;
    l.block_id = block;
    l.name = name;
    l.password = password;
    l.form_size = form;
    l.header_lines = 7;
    l.items = std::move(items);
    std::string error;
    ASSERT_TRUE(dbs::write_report_format(file, l, error)) << error;
    if (l.items.empty()) {
      // A header without items: the writer always lays out a page header, so drop it.
      dbs::delete_by_key(file, dbs::report_format_key(block, name, 6).c_str());
    }
  }
};

TEST_F(ReportCommandTest, ThreeFailedAttemptsEndTheProgramWithNoReportOk) {
  // No such report, wrong password, a report without items.
  start("NOPE{ENTER}{ENTER}{ENTER}"
        "HEAD{ENTER}WRONG{ENTER}{ENTER}"
        "EMPTY{ENTER}{ENTER}{ENTER}");
  const int handles = plat::dos_open_handles();
  EXPECT_EQ(dbs_test::fatal_status([] { load_report_format(); }), dbs::kFatalReportEnd);
  EXPECT_EQ(dbs::cb_status(), "NO REPORT OK");
  EXPECT_EQ(plat::dos_open_handles(), handles);  // the report format file is closed
}

TEST_F(ReportCommandTest, NameAndPasswordLoadTheReportAndAskForItsTitle) {
  start("HEAD{ENTER}SECRET{ENTER}  QUARTERLY{ENTER}");
  load_report_format();
  const ReportRun& r = report_run();
  EXPECT_EQ(std::string(r.name), "HEAD  ");
  EXPECT_EQ(std::string(r.title), "  QUARTERLY" + std::string(29, ' '));
  EXPECT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.start_time, "09:07:00");
  EXPECT_EQ(row_text(23), std::string(80, ' '));
}

TEST_F(ReportCommandTest, F5ListsTheBlocksReportsAndTakesTheOneAnsweredY) {
  // From the start of the block: ALIST (N), EMPTY (ENTER = N), FORMS (N), HEAD (Y), whose
  // password is asked; the report of the other block is never offered.
  start("{F5}N{ENTER}{ENTER}N{ENTER}Y{ENTER}SECRET{ENTER}TITLE{ENTER}");
  load_report_format();
  EXPECT_EQ(std::string(report_run().name), "HEAD  ");
}

TEST_F(ReportCommandTest, SpecialFormsPrintTheAlignmentMarkUntilTheUserSaysTheySitRight) {
  ::setenv("DBSUITE_PRN", host("PRN.OUT").c_str(), 1);
  ASSERT_EQ(dbs::open_print_dest(dbs::kDestScreen, dbs::kDestParallel), 0);
  start("FORMS{ENTER}{ENTER}{ENTER}N{ENTER}{ENTER}X{ENTER}Y{ENTER}");
  load_report_format();
  dbs::close_print_handle();
  EXPECT_EQ(read_host("PRN.OUT"), "+\r+\r");
}

}  // namespace
}  // namespace dbrun
