// Every program of the suite answers --help with its usage and --version with its name and
// the suite's version, on standard output with exit code 0, without a terminal or a call block.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct ProgramRun {
  int code = -1;
  std::string out;
};

ProgramRun run(const std::string& program, const char* option) {
  ProgramRun r;
  const std::string command = std::string("'") + DBSUITE_BIN_DIR + "/" + program + "' " + option +
                              " </dev/null 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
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
