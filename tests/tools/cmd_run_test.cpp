// dbtool run: a call block goes to a child program and comes back changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/tools.h"
#include "tools/dbtool.h"

namespace dbtool {
namespace {

TEST(DbtoolRun, HandsTheCallBlockThroughAChildAndPrintsWhatCameBack) {
  TempDir dir;
  ToolResult r = run_dbtool({"run", "testprogs/cb_changer", "--root", dir.path.c_str(),
                             "--user", "ann", "--port", "07", "--block", "cust",
                             "--date", "123125", "--period", "2501", "--attr", "112"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("status: \"NORMAL TERM \""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("added 11, changed 22, deleted 33"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("counters:  11  22  33 |  44  55  66 |  77  88  99"), std::string::npos)
      << r.out;

  // The child ran in the installation directory and saw the options and the defaults.
  std::string received = read_file(dir.path + "/received.txt");
  for (const char* line :
       {"status=CALL BLOCK  \n", "user=ann\n", "id=ANN\n", "restrict=0\n", "port=07\n",
        "prefix=\n", "sysdir=SYS\\\n", "block=CUST   \n", "screen=      \n", "title=CUST\n",
        "date=123125\n", "period=2501\n", "attr=112\n"}) {
    EXPECT_NE(received.find(line), std::string::npos) << line << "in\n" << received;
  }
}

TEST(DbtoolRun, ExitCodeIsTheProgramsAndMissingProgramsAreNamed) {
  TempDir dir;
  ToolResult r = run_dbtool(
      {"run", "testprogs/cb_changer", "--root", dir.path.c_str(), "--title", "EXIT 7"});
  EXPECT_EQ(r.code, 7);
  EXPECT_NE(r.out.find("exit code 7"), std::string::npos) << r.out;
  // Without options: port 01 and the dictionary's own block.
  std::string received = read_file(dir.path + "/received.txt");
  EXPECT_NE(received.find("port=01\n"), std::string::npos) << received;
  EXPECT_NE(received.find("block=A13B   \n"), std::string::npos) << received;

  // A system directory without its closing backslash would run into the file names.
  for (const char* given : {"OTHER", "OTHER/", "OTHER\\"}) {
    ASSERT_EQ(run_dbtool({"run", "testprogs/cb_changer", "--root", dir.path.c_str(), "--sysdir",
                          given})
                  .code,
              0);
    EXPECT_NE(read_file(dir.path + "/received.txt").find("sysdir=OTHER\\\n"), std::string::npos)
        << given;
  }

  ToolResult missing = run_dbtool({"run", "no_such_program", "--root", dir.path.c_str()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("no_such_program is not there"), std::string::npos) << missing.err;

}

// A run that ended with "FILE MISSING" or "I/O ERROR   " exited 0, so a script took it
// for a success.
TEST(DbtoolRun, TheReturnedStatusTextDecidesTheExitCode) {
  TempDir dir;
  struct Case {
    const char* title;
    int code;
  };
  const Case cases[] = {
      {"STATUS NORMAL TERM", kExitOk},      {"STATUS NO SCREEN OK", kExitNoScreen},
      {"STATUS FILE MISSING", kExitFileMissing}, {"STATUS I/O ERROR", kExitIoError},
      {"STATUS BAD LONGJMP", kExitBadLongjmp},  {"STATUS CALL BLOCK", kExitNotEnded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ToolResult r =
        run_dbtool({"run", "testprogs/cb_changer", "--root", dir.path.c_str(), "--title", c.title});
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
  }
  ToolResult help = run_dbtool({"run", "--help"});
  EXPECT_NE(help.out.find("11 FILE MISSING"), std::string::npos) << help.out;
}

// A login name longer than the call block's user name made every run without --user fail
// as bad usage.
TEST(DbtoolRun, ALongLoginNameIsCutToTheUserName) {
  TempDir dir;
  const char* saved = std::getenv("LOGNAME");
  const std::string keep = saved ? saved : "";
  setenv("LOGNAME", "averyverylongloginname", 1);
  ToolResult r = run_dbtool({"run", "testprogs/cb_changer", "--root", dir.path.c_str()});
  if (saved) setenv("LOGNAME", keep.c_str(), 1); else unsetenv("LOGNAME");
  ASSERT_EQ(r.code, 0) << r.err;
  std::string received = read_file(dir.path + "/received.txt");
  EXPECT_NE(received.find("user=averyveryl\n"), std::string::npos) << received;
}

// Values longer than their call-block field were cut without a word, and impossible dates
// went through.
TEST(DbtoolRun, ValuesThatDoNotFitTheCallBlockAreBadUsage) {
  const std::vector<std::vector<const char*>> cases = {
      {"--date", "1231"},          {"--date", "133125"},   {"--date", "120025"},
      {"--port", "12345"},         {"--port", ""},         {"--user-id", "ABCDE"},
      // The port names spool files: no path may hide in it.
      {"--port", "../x"},          {"--port", "a/b"},      {"--port", ".."},
      {"--prefix", "ABCD"},        {"--restrict", "x"},  {"--restrict", "1000"},
      {"--title", "A title of more than thirty-one characters"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> args{"run", "testprogs/cb_changer"};
    args.insert(args.end(), c.begin(), c.end());
    ToolResult r = run_dbtool(args);
    EXPECT_EQ(r.code, 2) << c[0] << " " << c[1];
    EXPECT_NE(r.err.find("usage: dbtool run"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace dbtool
