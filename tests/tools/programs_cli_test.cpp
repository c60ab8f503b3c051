// Every program of the suite answers --help with its usage and --version with its name and
// the suite's version, on standard output with exit code 0, without a terminal or a call block.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/command_output.h"

namespace {

using ProgramRun = dbs_test::CommandRun;

ProgramRun run(const std::string& program, const char* option) {
  return dbs_test::run_command(std::string("'") + DBSUITE_BIN_DIR + "/" + program + "' " + option +
                               " </dev/null 2>/dev/null");
}

TEST(ProgramsCli, EveryProgramAnswersHelpAndVersion) {
  for (const char* program : {"dbrun", "QVLKUP", "scrdef", "repdef", "cmdrun", "dbtool", "dbmenu"}) {
    SCOPED_TRACE(program);
    const ProgramRun help = run(program, "--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("usage"), std::string::npos) << help.out;
    const ProgramRun version = run(program, "--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string(program) + " " + DBSUITE_VERSION + "\n");
  }
}

}  // namespace
