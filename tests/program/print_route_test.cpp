/*
 * Checks how a print destination is opened, written to and left. open_print_dest takes the old and
 * the new destination, closes what the old one held, and records the new one with its handle in
 * print_state(), which print_write then uses. A handle of 0 means nothing is open, and writing
 * fails. The printer and the serial port are found through environment variables, so the fixture
 * unsets them before and after each test to keep the machine's own settings out.
 */
#include "program/print_route.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dosfile.h"
#include "tests/support/program_fixture.h"

namespace {

using dbs_test::ProgramTest;

class PrintRouteTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ::unsetenv("DBSUITE_PRN");
    ::unsetenv("DBSUITE_AUX");
    dbs::set_cb_port("07");
  }
  void TearDown() override {
    ::unsetenv("DBSUITE_PRN");
    ::unsetenv("DBSUITE_AUX");
    ProgramTest::TearDown();
  }
  // A path that cannot be opened gives an empty string, so a file that was never made shows up as
  // a mismatch with the expected text.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(PrintRouteTest, SpoolTwiceAppendsAndScreenClosesTheSpoolFile) {
  // Handles are compared with this starting count, since the fixture may hold some open already.
  int handles = plat::dos_open_handles();
  ASSERT_EQ(dbs::open_print_dest(0, dbs::kDestSpool), 0);
  EXPECT_TRUE(dbs::print_write("first report\n"));
  ASSERT_EQ(dbs::open_print_dest(dbs::kDestSpool, dbs::kDestSpool), 0);
  EXPECT_EQ(plat::dos_open_handles(), handles + 1);  // the first handle was closed
  EXPECT_TRUE(dbs::print_write("second report\n"));

  ASSERT_EQ(dbs::open_print_dest(dbs::kDestSpool, dbs::kDestScreen), 0);
  EXPECT_EQ(dbs::print_state().handle, dbs::kPrintScreenHandle);
  EXPECT_EQ(dbs::print_state().destination, dbs::kDestScreen);
  EXPECT_EQ(plat::dos_open_handles(), handles);
  EXPECT_EQ(read_host("P07.Prt"), "first report\nsecond report\n");
}

TEST_F(PrintRouteTest, SpoolFileNamesDropTrailingBlanksOfThePort) {
  struct Case {
    const char* port;
    char letter;
    int dest;
    const char* name;
    const char* host_name;
  };
  const Case cases[] = {
      {"07", 'P', dbs::kDestSpool, "X:\\SYS\\P07.Prt", "P07.Prt"},
      {"07  ", 'P', dbs::kDestSpool, "X:\\SYS\\P07.Prt", "P07.Prt"},
      {"12 ", 'M', dbs::kDestMicrofiche, "X:\\SYS\\M12.Prt", "M12.Prt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    dbs::set_cb_port(c.port);
    EXPECT_EQ(dbs::spool_file_name(c.letter), c.name);
    ASSERT_EQ(dbs::open_print_dest(dbs::print_state().destination, c.dest), 0);
    EXPECT_TRUE(dbs::print_write("x"));
    EXPECT_TRUE(std::filesystem::exists(host(c.host_name)));
    dbs::close_print_handle();
  }
  dbs::set_cb_port("07 ");
  // The target name is the same path folded to upper case, "P07.PRT" for the "P07.Prt" that
  // spool_file_name gives.
  EXPECT_EQ(dbs::print_target_name(dbs::kDestSpool), "X:\\SYS\\P07.PRT");
}

// The port identifier comes from the calling program's call block and becomes part of the
// spool file's name: one holding a path could have written outside the system directory.
TEST_F(PrintRouteTest, APortThatIsNoPlainNameOpensNoSpoolFile) {
  // A blank inside the name is refused, although trailing blanks are merely dropped. A refused
  // port leaves the handle at 0, so a caller that ignores the -1 still cannot write.
  for (const char* port : {"../x", "/tmp", "a\\b", "a.b", "a b"}) {
    SCOPED_TRACE(port);
    dbs::set_cb_port(port);
    EXPECT_EQ(dbs::open_print_dest(0, dbs::kDestSpool), -1);
    EXPECT_EQ(dbs::print_state().handle, 0);
    EXPECT_FALSE(dbs::print_write("x"));
  }
  EXPECT_FALSE(std::filesystem::exists(host("P..")));
  EXPECT_FALSE(std::filesystem::exists(host("../x.PRT")));
}

// Record text goes to a print command's input, never onto its command line.
TEST_F(PrintRouteTest, RecordTextReachesAPrintPipeAsDataOnly) {
  // A setting that starts with a bar is a command to run with the printed text as its input. Here
  // cat copies that input to a file, so the bytes can be compared.
  const std::string out = dir_ + "/pipe.out";
  ::setenv("DBSUITE_PRN", ("|cat > '" + out + "'").c_str(), 1);
  ASSERT_EQ(dbs::open_print_dest(0, dbs::kDestParallel), 0);
  // Each touch sits in a different shell construct: a pipe, backquotes and $(...). If a shell
  // parsed the text, the file named there would appear in the test directory.
  const std::string text = "Acme | touch '" + dir_ + "/bar' `touch '" + dir_ +
                           "/tick'` $(touch '" + dir_ + "/dollar'); \x1B[2J\n";
  EXPECT_TRUE(dbs::print_write(text));
  dbs::close_print_handle();
  EXPECT_EQ(slurp(out), text);
  for (const char* made : {"/bar", "/tick", "/dollar"}) {
    EXPECT_FALSE(std::filesystem::exists(dir_ + made)) << made;
  }
}

TEST_F(PrintRouteTest, DevicesThatAreNotReadyOrCannotOpenFail) {
  // The table below keeps a pointer into this string, so the string has to outlive it and stay
  // unchanged.
  std::string printer = dir_ + "/printer.out";
  struct Case {
    const char* what;
    const char* prn;  // nullptr: unset
    int dest;
    int result;
  };
  const Case cases[] = {
      {"printer unset", nullptr, dbs::kDestParallel, -1},
      {"printer in a missing directory", "/nonexistent-dir/lp", dbs::kDestParallel, -1},
      {"serial unset", nullptr, dbs::kDestSerial, -1},
      {"printer file", printer.c_str(), dbs::kDestParallel, 0},
      {"no such destination", nullptr, 7, -1},
      {"no destination", nullptr, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.prn == nullptr) {
      ::unsetenv("DBSUITE_PRN");
    } else {
      ::setenv("DBSUITE_PRN", c.prn, 1);
    }
    EXPECT_EQ(dbs::open_print_dest(dbs::kDestScreen, c.dest), c.result);
    // The new destination is recorded even when the open fails, so the handle, not the
    // destination, tells whether output is possible.
    EXPECT_EQ(dbs::print_state().destination, c.dest);
    if (c.result == 0) {
      EXPECT_TRUE(dbs::print_write("to the printer\n"));
    } else if (c.dest == dbs::kDestParallel || c.dest == dbs::kDestSerial) {
      EXPECT_EQ(dbs::print_state().handle, 0);
      EXPECT_FALSE(dbs::print_write("lost"));
    }
  }
  // Leaving the printer closes it, so everything written has arrived.
  ASSERT_EQ(dbs::open_print_dest(dbs::kDestParallel, dbs::kDestScreen), 0);
  // The last table case left 0 as the recorded destination, so the call above names the printer
  // outright as the destination being left.
  EXPECT_EQ(slurp(printer), "to the printer\n");
}

TEST_F(PrintRouteTest, ReadinessOnlyConcernsPrinterAndSerialPort) {
  EXPECT_EQ(dbs::device_ready(dbs::kDestParallel), -1);
  EXPECT_EQ(dbs::device_ready(dbs::kDestSerial), -1);
  ::setenv("DBSUITE_AUX", (dir_ + "/aux.out").c_str(), 1);
  EXPECT_EQ(dbs::device_ready(dbs::kDestSerial), 0);
  // Readiness does not check the number itself: 9 gives 0 here, while a number such as 7 is turned
  // down by open_print_dest.
  for (int dest : {0, 3, 4, 5, 9}) EXPECT_EQ(dbs::device_ready(dest), 0) << dest;
}

TEST_F(PrintRouteTest, ScreenOutputLandsInTheCellArray) {
  start("");
  // Puts the cursor at row 10, column 1, where the text is then expected; "REPORT LINE" is 11
  // characters long.
  dbs::screen_control(10, 1, 0, 0);
  ASSERT_EQ(dbs::open_print_dest(0, dbs::kDestScreen), 0);
  EXPECT_TRUE(dbs::print_write("REPORT LINE"));
  EXPECT_EQ(cells(10, 1, 11), "REPORT LINE");
}

TEST_F(PrintRouteTest, SpoolInAMissingDirectoryFails) {
  dbs::set_cb_system_dir("X:\\NODIR\\");
  EXPECT_EQ(dbs::open_print_dest(dbs::kDestScreen, dbs::kDestSpool), -1);
  EXPECT_EQ(dbs::print_state().handle, 0);
  EXPECT_EQ(dbs::print_state().destination, dbs::kDestSpool);
}

}  // namespace
