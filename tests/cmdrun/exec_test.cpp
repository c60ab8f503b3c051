// EXEC: how the quoted command is taken apart, and running a real program.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "cmdrun/statements.h"
#include "tests/support/cmdrun_run.h"
#include "cmdrun/variables.h"

namespace {

TEST(Exec, QuotedCommandIsTakenApart) {
  cmdrun::VarStore vars;
  cmdrun::var_set(vars, "X", "one");
  const std::string n60(60, 'P');
  const std::string n61(61, 'P');
  const std::string n70(70, 'P');
  struct Case {
    std::string operand;
    std::string program;
    std::string arguments;
    std::string variable;
  };
  const Case cases[] = {
      {"\"PROG A:\" RC\n", "PROG.EXE", "A:", "RC"},
      {"\"PROG.COM X\"\n", "PROG.COM", "X", ""},
      {"\"PROG \"  RC  \r\n", "PROG.EXE", "", "RC"},
      {"\"ECHO #X#  ##y\" R\n", "ECHO.EXE", "one  #y", "R"},
      {"\"" + n60 + " \"\n", n60 + ".EXE", "", ""},
      {"\"" + n61 + " \"\n", n61, "", ""},
      {"\"" + n70 + " \"\n", std::string(64, 'P'), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operand);
    cmdrun::ExecCommand cmd = cmdrun::parse_exec(vars, c.operand);
    EXPECT_EQ(cmd.program, c.program);
    EXPECT_EQ(cmd.arguments, c.arguments);
    EXPECT_EQ(cmd.variable, c.variable);
  }
}

TEST(Exec, RunsTheProgramAndStoresItsResult) {
  cmdrun_test::TempDir dir;
  const std::string seen = dir.file("args.txt");
  // The program is named without a directory and without ".EXE", as a command file names a
  // program of the current directory.
  const std::filesystem::path saved_dir = std::filesystem::current_path();
  std::filesystem::current_path(DBSUITE_TESTPROG_DIR);
  setenv("ECHO_ARGS_OUT", seen.c_str(), 1);

  cmdrun_test::RunResult r = cmdrun_test::run_cmdrun(
      "//ASSIGN X = \"one\"\n"
      "//EXEC \"echo_args A: #X# two\" RC\n"
      "rc=#RC#\n"
      "//EXEC \"no_such_program_cmdrun \" MISSING\n"
      "missing=#MISSING#\n",
      "");

  std::filesystem::current_path(saved_dir);
  unsetenv("ECHO_ARGS_OUT");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(cmdrun_test::read_file(seen), "A:\none\ntwo\n");
  EXPECT_EQ(r.output, "rc=3\nmissing=-1\n");
}

TEST(Exec, ProgramOnlyOnThePathIsNotFound) {
  // The program is neither in the current directory nor beside the running executable; the
  // search path would find it, but an EXEC names programs of the current directory only.
  cmdrun_test::TempDir dir;
  const std::string seen = dir.file("args.txt");
  const std::filesystem::path saved_dir = std::filesystem::current_path();
  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path ? old_path : "";
  std::filesystem::current_path(dir.path);
  setenv("PATH", DBSUITE_TESTPROG_DIR, 1);
  setenv("ECHO_ARGS_OUT", seen.c_str(), 1);

  cmdrun_test::RunResult r =
      cmdrun_test::run_cmdrun("//EXEC \"echo_args x\" RC\nrc=#RC#\n", "");

  std::filesystem::current_path(saved_dir);
  if (old_path) {
    setenv("PATH", saved_path.c_str(), 1);
  } else {
    unsetenv("PATH");
  }
  unsetenv("ECHO_ARGS_OUT");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "rc=-1\n");
  EXPECT_EQ(cmdrun_test::read_file(seen), "<missing>");
}

}  // namespace
