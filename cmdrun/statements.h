// statements: the "//" lines of a command file.
//
// After "//" and any blanks the keyword is recognised by its leading characters, in the
// order IF, KEYIN, DISPLAY, CLS, ELSE, XIF, ABORT, STOP, GOTO, ASSIGN, EXEC; the operand
// starts one character after the keyword (or is empty when the line ends there). A "//"
// line that matches none (a label line, for one) is ignored. In an inactive block only IF,
// ELSE and XIF act. Faults end the run through CommandError; ABORT throws RunEnd.
#pragma once

#include <string_view>

#include "cmdrun/run_state.h"

namespace cmdrun {

// The keywords in the order they are tried.
inline constexpr std::string_view kStatementKeywords[] = {
    "IF", "KEYIN", "DISPLAY", "CLS", "ELSE", "XIF", "ABORT", "STOP", "GOTO", "ASSIGN", "EXEC"};

enum class Flow {
  Continue,  // read the next line
  Stop,      // end normally now, whatever blocks are open (STOP, GOTO to a missing label)
};

Flow execute_statement(RunState& s, std::string_view line);

// The operand of a statement line, or empty when the line is no statement.
struct Statement {
  std::string_view keyword;  // one of the keywords, empty when none matched
  std::string_view operand;
};
Statement parse_statement(std::string_view line);

// The pieces of an EXEC operand ("PROG args" NAME), exposed for tests.
struct ExecCommand {
  std::string program;    // cut to 64 characters, ".EXE" appended when it has no "."
  std::string arguments;  // substituted
  std::string variable;   // empty when no name follows the closing quote
};
ExecCommand parse_exec(const VarStore& vars, std::string_view operand);

// GOTOs back to an earlier line, without a KEYIN between them, that a run allows; the one
// after them ends the run with exit code 8, naming the GOTO's line.
inline constexpr long kMaxJumpsBack = 1000000;
// Sets that limit for every later run (a test's or a fuzzing run's loop ends sooner);
// negative puts kMaxJumpsBack back.
void set_jump_back_limit(long limit);

// What EXEC starts a program with: plat::run_program unless replaced. A run over command
// files that must not start anything (fuzzing arbitrary input) installs a stand-in that
// returns a result word; null puts run_program back.
using ExecRunner = int (*)(std::string_view program, std::string_view command_tail);
void set_exec_runner(ExecRunner runner);

}  // namespace cmdrun
