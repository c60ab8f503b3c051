/*
 * Compares the exception report with its expected text byte for byte, from the heading through the
 * exception lines to the trailer. Calls to exception_report choose the part by their first
 * argument and write through the shared print state, whose destination and handle decide which
 * file is read back. The heading call also settles the destination, so it comes before the other
 * parts. The fixture fixes the clock and the call block fields, because both show up in the
 * heading.
 */
#include "program/exception_report.h"

#include <gtest/gtest.h>

#include <string>

#include "program/print_route.h"
#include "platform/clock.h"
#include "tests/support/program_fixture.h"

namespace {

using dbs_test::ProgramTest;

std::string blanks(int n) { return std::string(n, ' '); }
const std::string kRule(76, '-');

class ExceptionReportTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    plat::DosDateTime t;
    // The time in the heading comes from this clock, so it has to be fixed for an exact
    // comparison. The call block gets the same day, 01/05/26, below.
    ASSERT_TRUE(plat::parse_clock_setting("2026-01-05T09:07:03", t));
    plat::clock_set_virtual(t);
    dbs::set_cb_month("01");
    dbs::set_cb_day("05");
    dbs::set_cb_year("26");
    dbs::set_cb_block_id("CUSTA01");
    dbs::set_cb_port("07");
    dbs::process_tally().subcommand = '=';
  }

  static std::string heading() {
    return "\n\f\n\n\n  01/05/26" + blanks(9) + "SUMMARY OF INTERACTIVE PROCESSING OPERATION" +
           blanks(8) + "09:07:03\n\n  -CUSTA01" + blanks(6) + "PROCESS: MONTH END" +
           blanks(31) + blanks(6) + "(P=)\n\n\n  " + kRule + "\n" + blanks(4) + "FILE" +
           blanks(8) + "RECORD" + blanks(6) + "ERROR" + blanks(5) + "FIELD" + blanks(28) +
           "ERROR\n" + blanks(4) + "NAME" + blanks(10) + "ID" + blanks(8) + "FIELD" + blanks(5) +
           "VALUE" + blanks(14) + "PROBLEM" + blanks(7) + "LEVEL\n  " + kRule + "\n";
  }
  static std::string trailer(const char* counts) {
    return "\n\n\n  " + kRule + "\n    " + counts + "\n  " + kRule;
  }
};

TEST_F(ExceptionReportTest, ScreenDestinationGoesToTheSpoolFileByteForByte) {
  ASSERT_EQ(dbs::open_print_dest(0, dbs::kDestScreen), 0);
  dbs::exception_report(dbs::kExceptionHeading, "MONTH END", nullptr, nullptr, nullptr, nullptr,
                        ' ');
  // The heading call has moved the output from the screen to the spool file; the lines that follow
  // go there.
  EXPECT_EQ(dbs::print_state().destination, dbs::kDestSpool);

  // Columns have fixed widths and longer text is cut: the file name to 7 characters ("CUSTOME"),
  // the record to 15 (up to 'O'), the problem text to 20. Shorter text is padded with blanks.
  dbs::exception_report(dbs::kExceptionNonNumeric, "CUSTOMERS", "ABCDEFGHIJKLMNOPQRS", "12",
                        "12X4", nullptr, 'W');
  dbs::exception_report(dbs::kExceptionNotOnFile, "CUST", "1001", "3", "", nullptr, 'E');
  // The two calls above pass no problem text and get a built-in one from their code; here the
  // caller's own text is printed.
  dbs::exception_report(7, "CUST", "1002", "104", "ABC",
                        "A PROBLEM TEXT LONGER THAN TWENTY", 'F');
  dbs::process_tally().read_count = 120;
  dbs::process_tally().processed_count = 117;
  dbs::process_tally().exception_count = 3;
  dbs::exception_report(dbs::kExceptionTrailer, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  dbs::close_print_handle();

  std::string lines =
      "   CUSTOME  ABCDEFGHIJKLMNO  12   12X4" + blanks(11) + "  NON-NUMERIC DATA" + blanks(4) +
      "  W\n" + "   CUST     1001" + blanks(11) + "  3    " + blanks(15) + "  RECORD NOT ON FILE" +
      blanks(2) + "  E\n" + "   CUST     1002" + blanks(11) + "  104  ABC" + blanks(12) +
      "  A PROBLEM TEXT LONGE  F\n";
  EXPECT_EQ(read_host("P07.PRT"),
            heading() + lines +
                trailer("RECORDS READ = 120     RECORDS PROCESSED = 117     EXCEPTIONS = 3"));
}

TEST_F(ExceptionReportTest, RunWithoutExceptionsIsHeadingThenTrailer) {
  // With no destination chosen and nothing open, the heading has to open the spool file itself.
  dbs::print_state().destination = dbs::kDestNone;
  dbs::print_state().handle = 0;
  dbs::exception_report(dbs::kExceptionHeading, "MONTH END", nullptr, nullptr, nullptr, nullptr,
                        ' ');
  dbs::exception_report(dbs::kExceptionTrailer, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  dbs::close_print_handle();
  EXPECT_EQ(read_host("P07.PRT"),
            heading() + trailer("RECORDS READ = 0     RECORDS PROCESSED = 0     EXCEPTIONS = 0"));
}

TEST_F(ExceptionReportTest, AnOpenSpoolDestinationIsUsedAsItIsAndAppendedTo) {
  ASSERT_EQ(dbs::open_print_dest(0, dbs::kDestMicrofiche), 0);
  ASSERT_TRUE(dbs::print_write("earlier\n"));
  dbs::exception_report(dbs::kExceptionHeading, "MONTH END", nullptr, nullptr, nullptr, nullptr,
                        ' ');
  EXPECT_EQ(dbs::print_state().destination, dbs::kDestMicrofiche);
  dbs::close_print_handle();
  EXPECT_EQ(read_host("M07.Prt"), "earlier\n" + heading());
}

TEST_F(ExceptionReportTest, UnusableTargetsAreThePrintError) {
  // The spool directory does not exist.
  dbs::set_cb_system_dir("X:\\NODIR\\");
  // The heading opens the spool file, so a missing directory already ends in fatal number 5. The
  // destination has been switched to the spool by then, although the open failed.
  EXPECT_EQ(dbs_test::fatal_status([] {
              dbs::exception_report(dbs::kExceptionHeading, "P", nullptr, nullptr, nullptr,
                                    nullptr, ' ');
            }),
            5);
  EXPECT_EQ(dbs::print_state().destination, dbs::kDestSpool);

  // A line that cannot be written.
  dbs::set_cb_system_dir(dbs_test::kSysDir);
  // The failed attempt left its destination behind; a fresh state makes the next heading open the
  // file anew.
  dbs::print_state() = dbs::PrintState{};
  dbs::exception_report(dbs::kExceptionHeading, "P", nullptr, nullptr, nullptr, nullptr, ' ');
  // Set after the heading has been written, so that the exception line is the one that meets the
  // failing write.
  plat::fail_write_after(1);
  EXPECT_EQ(dbs_test::fatal_status([] {
              dbs::exception_report(1, "F", "R", "1", "V", nullptr, 'E');
            }),
            5);
  plat::fail_write_after(0);
}

}  // namespace
