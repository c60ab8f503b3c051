// Whole runs of small command files on the headless console: output bytes, screen, exit code.
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cmdrun/cmdrun.h"
#include "cmdrun/run_state.h"
#include "cmdrun/statements.h"
#include "tests/support/cmdrun_run.h"
#include "cmdrun/variables.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/video.h"

namespace {

using cmdrun_test::run_cmdrun;
using cmdrun_test::RunResult;

// The screen after an error report, starting from an empty screen.
std::string error_screen(const std::string& text, int line) {
  return "\n" + text + " at line " + std::to_string(line) +
         "\n\nCommand file creation terminated";
}

// Joins n copies of s; zero or a negative n gives an empty string. The nesting and loop cases use
// it, so their counts stand as numbers.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One whole run and what it must leave behind. The table fills the members by position, so a new
// member belongs at the end or every row has to change. The expected bell count is not stored
// here, because the test derives it from exit_code.
struct RunCase {
  // Also becomes part of the googletest test name, so it must be unique and consist of letters,
  // digits and underscores only.
  const char* name;
  std::string input;
  // Keystrokes typed ahead for the run: plain characters, raw control bytes such as \x18, and
  // named keys in braces such as {ENTER}, {BS}, {DEL} and {LF}. The run has to use up all of them.
  std::string keys;
  std::vector<std::string> options;
  // The exact bytes of the generated batch file, line ends included. It is a std::string and not a
  // C string because the Substitution case expects a zero byte in the middle.
  std::string output;
  // Rows joined by line feeds, without the empty rows below the last text. Text shown at row 5,
  // column 10 therefore appears as four line feeds and nine blanks before it.
  std::string screen;
  // In this table 0 is a normal end, 4 an end with an error or open-IF message, and 8 an end
  // through ABORT or Control-C.
  int exit_code;
  // Variables to look up after the run, as name and expected value. Only the listed ones are
  // checked, so an empty list makes no statement about the variables.
  std::vector<std::pair<std::string, std::string>> vars;
};

// A case shows as its name, in test names and failure messages alike.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// Holds as long as the command file has not assigned X, since a variable that was never set
// compares equal to an empty literal. A case that assigns X must not use it as an IF that is sure
// to be taken.
const std::string kAlwaysTrue = "//IF X = \"\"\n";

// Builds the parameter table for the test below. Each row is independent and starts from an empty
// screen. Line numbers in expected messages count the pieces read and not the line ends, so a line
// longer than 80 characters moves every later number up.
std::vector<RunCase> run_cases() {
  // Some rows turn on exact counts. A line of 100 x is read as pieces of 80 and 20, so the bad
  // line after it is number 3. Of 31 typed letters the 30th ends the first KEYIN and the last one
  // goes to the second. ASSIGN keeps 29 characters, which cuts the value after the F. In
  // GotoBackwardsThenStopInsideIf N is unset on the first pass and "1" on the second, giving
  // "line" and "line1", and STOP inside the open IF still ends with 0.
  return {
      // Copying.
      {"PureCopyKeepsLineEnds", "@echo off\r\ncopy a b\r\necho done\n", "", {},
       "@echo off\r\ncopy a b\r\necho done\n", "", 0, {}},
      {"LongLineReadInPiecesAndCounted", std::string(100, 'x') + "\n/x\n", "", {},
       std::string(100, 'x') + "\n", error_screen("Invalid control line", 3), 4, {}},
      {"ControlZEndsTheFile", "a\n\x1a" "b\n", "", {}, "a\n", "", 0, {}},

      // Blocks.
      {"FalseIfCopiesElsePart", "//IF X = \"1\"\na\n//ELSE\nb\n//XIF\nc\n", "", {}, "b\nc\n", "",
       0, {}},
      {"TrueIfCopiesThenPart", "//ASSIGN X = \"1\"\n//IF X = \"1\"\na\n//ELSE\nb\n//XIF\n", "",
       {}, "a\n", "", 0, {}},
      {"IfInsideInactiveBlockKeepsElseInactive",
       "//IF X = \"1\"\n//IF X = \"\"\na\n//ELSE\nb\n//XIF\n//ELSE\nc\n//XIF\n", "", {}, "c\n",
       "", 0, {}},
      {"SecondElseTogglesBack", "//IF X = \"\"\na\n//ELSE\nb\n//ELSE\nc\n//XIF\n", "", {},
       "a\nc\n", "", 0, {}},
      {"StatementsInInactiveBlockAreSkipped",
       "//IF X = \"1\"\n//ASSIGN broken\n//ABORT\na #unclosed\n//XIF\nb\n", "", {}, "b\n", "", 0,
       {}},
      {"TwentyFourNestedIfs", repeat(kAlwaysTrue, 24) + "in\n" + repeat("//XIF\n", 24), "", {},
       "in\n", "", 0, {}},
      {"TwentyFifthIfRefused", repeat(kAlwaysTrue, 25), "", {}, "",
       error_screen("Nesting limit exceeded", 25), 4, {}},
      {"OneOpenIf", kAlwaysTrue + "a\n", "", {}, "a\n", "\n\n1 IF w/o matching XIF found", 4,
       {}},
      {"TwoOpenIfs", kAlwaysTrue + "//IF X = \"1\"\na\n", "", {}, "",
       "\n\n2 IF's w/o matching XIF's found", 4, {}},

      // GOTO, STOP, ABORT.
      {"GotoForwards", "a\n//GOTO END\nb\n//LABEL END\nc\n", "", {}, "a\nc\n", "", 0, {}},
      {"GotoBackwardsThenStopInsideIf",
       "//LABEL TOP\nline#N#\n//IF N = \"1\"\n//STOP\n//XIF\n//ASSIGN N = \"1\"\n//GOTO TOP\n"
       "after\n",
       "", {}, "line\nline1\n", "", 0, {}},
      {"LabelWithTrailingBlankDoesNotMatch", "//GOTO END\nb\n//LABEL END \nc\n", "", {}, "", "",
       0, {}},
      {"TrailingBlankOnBothLinesMatches", "//GOTO END \nb\n//LABEL END \nc\n", "", {}, "c\n", "",
       0, {}},
      {"GotoMatchesALabelLineWithTheOtherLineEnd",
       "//GOTO END\r\nb\n//LABEL END\nc\n//GOTO TOP\n//LABEL TOP\r\nd\r\n", "", {}, "c\nd\r\n", "",
       0, {}},
      {"MissingLabelEndsNormallyForgettingOpenIfs", kAlwaysTrue + "a\n//GOTO NOWHERE\nb\n", "",
       {}, "a\n", "", 0, {}},
      {"GotoKeepsBlocksOpen", kAlwaysTrue + "//GOTO END\n//XIF\n//LABEL END\nc\n", "", {}, "c\n",
       "\n\n1 IF w/o matching XIF found", 4, {}},
      {"ErrorAfterGotoNamesItsOwnLine", "//GOTO END\na\nb\n//LABEL END\n/x\n", "", {}, "",
       error_screen("Invalid control line", 5), 4, {}},
      {"Abort", "a\n//ABORT\nb\n", "", {}, "a\n", "", 8, {}},

      // Control lines and substitution.
      {"ControlLines",
       "//ASSIGN X = \"you\"\n/& comment\n/. Hello #X#\n/: note #X#\n/* press a key\n/:\n", "", {},
       "Rem   note you\nPause press a key\nRem   \n", "Hello you", 0, {}},
      {"Substitution", "//ASSIGN NAME = \"ABC\"\nTotal ##5 for #NAME#\n#NOPE#-#0#-\n", "", {},
       "Total #5 for ABC\n-" + std::string(1, '\0') + "-\n", "", 0, {}},
      {"AssignStoresTwentyNineCharactersUnsubstituted",
       "//ASSIGN V = \"#X# say \"hi\" 0123456789ABCDEFGHIJ\"\n#V#\n", "", {},
       "#X# say \"hi\" 0123456789ABCDEF\n", "", 0, {{"V", "#X# say \"hi\" 0123456789ABCDEF"}}},
      {"DateAndTimeVariables", "#MM#|#DD#|#YY#|#HH#|#MIN#|#SS#\n", "", {},
       " 3|05|26| 9|07|04\n", "", 0, {}},
      {"NumbersCompareAsText", "//ASSIGN N = \"10\"\n//IF N < \"9\"\nless\n//XIF\n", "", {},
       "less\n", "", 0, {}},
      {"GroupEvaluatedBeforeAnd",
       "//ASSIGN A = \"1\"\n//ASSIGN C = \"3\"\n"
       "//IF ((A = \"1\") | (B = \"2\")) & (C = \"3\")\nyes\n//XIF\n"
       "//IF ((A = \"0\") | (B = \"2\")) & (C = \"3\")\nno\n//XIF\n",
       "", {}, "yes\n", "", 0, {}},

      // KEYIN.
      {"KeyinUpperCase", "//KEYIN \"#HH#:#MIN# Name? \",NAME\n#NAME#\n", "abc{ENTER}", {"U"},
       "ABC\n", " 9:07 Name? abc", 0, {{"NAME", "ABC"}}},
      {"KeyinUpperOptionLowerCaseLetter", "//KEYIN NAME\n", "xy{ENTER}", {"C", "u"}, "", "xy", 0,
       {{"NAME", "XY"}}},
      {"KeyinBackspaceAndDelete", "//KEYIN \"? \",A\n#A#\n", "abx{BS}c{DEL}d{ENTER}", {},
       "abd\n", "? abd", 0, {{"A", "abd"}}},
      {"KeyinControlXAndLineFeed", "//KEYIN A\n", "xyz\x18ok{LF}", {}, "", "ok", 0,
       {{"A", "ok"}}},
      {"KeyinControlZEndsAnswer", "//KEYIN A\n//KEYIN B\n", "ab\x1a" "c{ENTER}", {}, "",
       "ab\nc", 0, {{"A", "ab"}, {"B", "c"}}},
      {"KeyinThirtyCharactersEndTheAnswer", "//KEYIN A\n//KEYIN B\n#A#/#B#\n",
       std::string(31, 'a') + "{ENTER}", {}, std::string(30, 'a') + "/a\n",
       std::string(30, 'a') + "\na", 0, {}},
      {"KeyinControlC", "a\n//KEYIN \"Go? \",X\nb\n", "y\x03", {}, "a\n", "Go? y*Control C*", 8,
       {}},
      {"KeyinWithoutNameWritesLineEnd", "//KEYIN \"Hello\"\n//KEYIN \"World\"\n", "", {}, "",
       "Hello\nWorld", 0, {}},

      // DISPLAY and CLS.
      {"DisplayAtRowAndColumn", "//ASSIGN X = \"there\"\n//DISPLAY  5 10 Hello #X#\n", "", {}, "",
       "\n\n\n\n         Hello there", 0, {}},
      {"DisplayWithoutTextMovesCursor", "//DISPLAY 3 4\n/. here\n", "", {}, "", "\n\n   here", 0,
       {}},
      {"DisplayWithoutBlankDoesNothing", "//DISPLAY 5\n/. here\n", "", {}, "", "here", 0, {}},
      {"ClsRowAndRange",
       "//DISPLAY 1 1 one\n//DISPLAY 2 1 two\n//DISPLAY 3 1 three\n//DISPLAY 4 1 four\n"
       "//DISPLAY 5 1 five\n//CLS 2\n//CLS 4-5\n",
       "", {}, "", "one\n\nthree", 0, {}},
      // The DISPLAY line is one full 80-character piece, so no line end scrolls row 25 away.
      {"ClsOfRowsOffTheScreenClearsNothing",
       "//DISPLAY 25 1 " + std::string(65, 'x') + "\n//CLS 30\n//CLS 26-40\n//CLS -3--1\n", "", {},
       "\n", std::string(24, '\n') + std::string(65, 'x'), 0, {}},
      {"ClsWholeScreenHomesCursor", "//DISPLAY 3 1 three\n//DISPLAY 9 9 nine\n//CLS\n/. top\n", "",
       {}, "", "top", 0, {}},

      // Errors.
      {"ElseWithoutIf", "a\n//ELSE\n", "", {}, "a\n", error_screen("ELSE w/o IF", 2), 4, {}},
      {"XifWithoutIf", "//XIF\n", "", {}, "", error_screen("XIF w/o matching IF", 1), 4, {}},
      {"InvalidControlLineWaitsForAKey", "a\n/x\nb\n", "k", {}, "a\n",
       error_screen("Invalid control line", 2) + "\nk", 4, {}},
      {"InvalidControlLineInInactiveBlock", "//IF X = \"1\"\n/\n//XIF\n", "", {}, "",
       error_screen("Invalid control line", 2), 4, {}},
      {"ComparisonsWithoutParentheses", "//IF A = \"1\" & B = \"2\"\n", "", {}, "",
       error_screen("Missing [)]", 1), 4, {}},
      {"ConnectiveInsideOneParenthesis", "//IF (A = \"1\" & B = \"2\")\n", "", {}, "",
       error_screen("Not enough parentheses", 1), 4, {}},
      {"UnbalancedGroup", "//IF ((A = \"1\") | (B = \"2\") & (C = \"3\")\n", "", {}, "",
       error_screen("Mismatched parentheses", 1), 4, {}},
      {"BadConnective", "//IF (A = \"1\") + (B = \"2\") | (C = \"3\")\n", "", {}, "",
       error_screen("Invalid boolean connective", 1), 4, {}},
      {"LiteralWithoutClosingQuote", "//IF A = \"1\n", "", {}, "", error_screen("Missing [\"]", 1),
       4, {}},
      {"AssignWithoutEquals", "//ASSIGN A \"x\"\n", "", {}, "", error_screen("Missing [=]", 1), 4,
       {}},
      {"AssignWithoutLeadingQuote", "//ASSIGN A = x\n", "", {}, "",
       error_screen("ASSIGN w/o leading \" ", 1), 4, {}},
      {"AssignWithoutClosingQuote", "//ASSIGN A = \"x\n", "", {}, "",
       error_screen("Missing [\"]", 1), 4, {}},
      {"SubstitutionWithoutClosingHash", "ok\na #NAME\n", "", {}, "ok\n",
       error_screen("Missing [#]", 2), 4, {}},
      {"ExecWithoutBlank", "//EXEC \"PROG\"\n", "", {}, "", error_screen("Missing [ ]", 1), 4, {}},
      {"ExecWithoutClosingQuote", "//EXEC \"PROG args\n", "", {}, "",
       error_screen("Missing [\"]", 1), 4, {}},
  };
}

// Adds nothing to the googletest base; it only carries the RunCase parameter. The parameterised
// tests are registered under the prefix "Cases/", so the plain TESTs further down that use the
// same suite name form a separate suite without a parameter.
class CommandFileRun : public ::testing::TestWithParam<RunCase> {};

// Runs one row and compares everything it left behind. All checks are EXPECTs, so a wrong exit
// code does not hide the output and screen that explain it.
TEST_P(CommandFileRun, ProducesOutputScreenAndExitCode) {
  const RunCase& c = GetParam();
  SCOPED_TRACE(c.name);
  RunResult r = run_cmdrun(c.input, c.keys, c.options);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(r.output, c.output);
  EXPECT_EQ(r.screen, c.screen);
  // A run that stops too early, or an answer that ends too soon, can still produce the right
  // output; typed keys left over give it away.
  EXPECT_EQ(r.keys_left, 0) << "keys not read";
  for (const auto& [name, value] : c.vars) {
    // Reads the program state that the finished run left behind, so this has to happen before
    // another run replaces it.
    EXPECT_EQ(cmdrun::var_value(cmdrun::cmdrun_state().vars, name), value) << name;
  }
  // Every message that ends a run (errors, open blocks) begins with a bell.
  bool message = c.exit_code == 4;
  // Exit code 4 is the only one that comes with a message bell. Runs ended by STOP, ABORT or
  // Control-C must stay silent, including those with code 8.
  EXPECT_EQ(r.bells, message ? 1 : 0);
}

// The last argument turns the row's name into the test's suffix, as in
// Cases/CommandFileRun.ProducesOutputScreenAndExitCode/Abort. Without it the tests would be
// numbered, and inserting a row would rename all later ones.
INSTANTIATE_TEST_SUITE_P(Cases, CommandFileRun, ::testing::ValuesIn(run_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandFileRun, VariableThatCannotBeAllocatedStopsTheRun) {
  // The six date and time variables take six of the seven allowed.
  cmdrun::set_var_allocation_limit(7);
  RunResult r = run_cmdrun("//ASSIGN A = \"1\"\n//ASSIGN MM = \"x\"\n//ASSIGN B = \"2\"\n", "");
  // The limit is a setting outside the run, so it is put back right after it; otherwise the runs
  // of later tests would stop at their first few variables.
  cmdrun::set_var_allocation_limit(-1);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.screen, error_screen("Couldn't allocate new var", 3));
}

// A GOTO back to an earlier label without input in between loops for ever (and grows the
// batch file until the disk is full); past the jump-back limit the run ends with code 8 and
// names the GOTO's line. A KEYIN in the loop that asks for an answer starts the count again.
TEST(CommandFileRun, EndlessGotoLoopEndsWithCode8NamingTheLine) {
  struct Case {
    const char* name;
    std::string input;
    std::string keys;
    int exit_code;
    std::string output;
  };
  // With a limit of 3, the first row writes b once on the way in and once after each of three
  // jumps back, four times in all; the fourth jump ends the run. The second row makes four forward
  // jumps, one more than the limit, to show that they are not counted. In the third, five answers
  // allow five jumps back, and the run ends with code 3 when the sixth KEYIN finds no key left.
  const Case cases[] = {
      {"loop without input", "a\n//LABEL TOP\nb\n//GOTO TOP\n", "", 8,
       "a\n" + repeat("b\n", 4)},
      {"forward jumps do not count",
       "//GOTO L1\n//LABEL L1\n//GOTO L2\n//LABEL L2\n//GOTO L3\n//LABEL L3\n"
       "//GOTO L4\n//LABEL L4\nz\n",
       "", 0, "z\n"},
      {"a KEYIN starts the count again", "//LABEL TOP\n//KEYIN A\n//GOTO TOP\n",
       "1{ENTER}2{ENTER}3{ENTER}4{ENTER}5{ENTER}", 3, ""},
      {"a KEYIN that asks nothing does not", "b\n//LABEL TOP\n//KEYIN \"x\"\n//GOTO TOP\n",
       "", 8, "b\n"},
  };
  // The expected text "3 times" and the four b lines above both follow from this number, so they
  // have to change together.
  cmdrun::set_jump_back_limit(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run_cmdrun(c.input, c.keys);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.output, c.output);
    if (c.exit_code == 8) {
      // Searches for the message instead of comparing the whole screen, because a KEYIN prompt in
      // the loop leaves its own text there as well.
      EXPECT_NE(r.screen.find("GOTO went back 3 times without a KEYIN at line 4"),
                std::string::npos)
          << r.screen;
    }
  }
  // Puts the usual limit back, so that later tests with loops are not cut off after three jumps.
  cmdrun::set_jump_back_limit(-1);
}

TEST(CommandFileRun, FailedWriteIsAnErrorNotSuccess) {
  plat::fail_write_after(2);
  RunResult r = run_cmdrun("a\nb\nc\n", "");
  // Zero switches the simulated failure off again. It comes before the checks and before any other
  // test writes a file.
  plat::fail_write_after(0);
  EXPECT_EQ(r.exit_code, 4);
  // What was written before the failure stays in the file; the run does not remove it.
  EXPECT_EQ(r.output, "a\n");
  EXPECT_EQ(r.screen, error_screen("Couldn't write the output file", 2));
}

// A terminal run repeats the closing messages once the terminal is restored; Control-C at a
// prompt is one of them, so the user still sees why the run stopped.
TEST(CommandFileRun, ControlCIsKeptAsAClosingMessage) {
  // Control-C is the only key, so the prompt is interrupted before any answer has been typed.
  RunResult r = run_cmdrun("//KEYIN \"Go? \",X\n", "\x03");
  EXPECT_EQ(r.exit_code, 8);
  // The note carries its own line end, ready to be printed again, and stays in the program state
  // after the run is over.
  EXPECT_EQ(cmdrun::cmdrun_state().exit_note, "*Control C*\n");
}

// A //GOTO back to an earlier //LABEL grew the batch file until the disk was full.
TEST(CommandFileRun, ABatchFilePastTheOutputLimitEndsWithExitEightNamingTheLine) {
  // One run under an output limit given as the text of the environment setting, so that reading
  // the setting is tested along with the limit.
  struct Case {
    const char* name;
    const char* limit;  // the output-limit setting, or nullptr
    const char* input;
    const char* keys;
    int exit_code;
    const char* note;  // a part of the closing message ("" when none is expected)
  };
  const Case cases[] = {
      {"output past the limit", "10", "//LABEL TOP\nabcd\n//GOTO TOP\n", "", 8,
       "The batch file would pass its limit of 10 bytes (DBSUITE_CMDRUN_OUTPUT_LIMIT) at line 2"},
      {"a limit in units", "1K", "//LABEL TOP\n0123456789\n//GOTO TOP\n", "", 8,
       "limit of 1024 bytes"},
      {"output just at the limit", "10", "abcd\nefgh\n", "", 0, ""},
      {"a setting that is no size", "64X", "a\n", "", 4, "DBSUITE_CMDRUN_OUTPUT_LIMIT is not a size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The environment belongs to the whole process and must be set before the run starts. The last
    // argument replaces a value that is already there.
    if (c.limit != nullptr) setenv(cmdrun::kOutputLimitSetting, c.limit, 1);
    RunResult r = run_cmdrun(c.input, c.keys);
    // Cleared straight after the run, so that neither the next row nor a later test inherits the
    // limit. Clearing a setting that is not there does no harm.
    unsetenv(cmdrun::kOutputLimitSetting);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.screen;
    // Refers to the program state itself and not to a copy, so it is good only until the next run.
    const std::string& note = cmdrun::cmdrun_state().exit_note;
    EXPECT_NE(note.find(c.note), std::string::npos) << note;
    // Asks for exit code 8 as well, because the last row's "64X" is no size and gives no number to
    // compare with.
    if (c.limit != nullptr && c.exit_code == 8) {
      // The size is cast to a signed type to match the parsed limit. The write that would pass the
      // limit is refused beforehand, so the file may end below it, as the 1K row does.
      EXPECT_LE(static_cast<int64_t>(r.output.size()), cmdrun::parse_output_limit(c.limit));
    }
  }
}

// The command line: files that cannot be opened, the C option.
TEST(CommandLine, FilesThatCannotBeOpened) {
  cmdrun_test::TempDir dir;
  const std::string in = dir.file("in.cmd");
  // The contents matter only for the check at the end of the loop, which proves that no row
  // changed the command file.
  cmdrun_test::write_file(in, "a\n");
  const std::string out = dir.file("out.bat");
  // The directories do not exist, so creating the file fails even for a user who may write
  // everywhere.
  const std::string bad_out = dir.file("no/such/dir/out.bat");
  const std::string no_in = dir.file("nope.cmd");
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  // The second argument decides most rows: missing, impossible to create, or the same file as the
  // first. When it is missing, the message names the command file, the only name there is.
  const Case cases[] = {
      {{no_in, out}, no_in},
      {{in}, in},
      {{in, bad_out}, bad_out},
      {{in, in}, in},  // the command file as its own output: refused, not emptied
  };
  for (const Case& c : cases) {
    // The row with a single argument has no args[1], so it gets a fixed label instead of reading
    // past the end of the vector.
    SCOPED_TRACE(c.args.size() == 1 ? "output missing" : c.args[0] + " " + c.args[1]);
    std::string error;
    // Every row starts a console of its own, so the screen is empty and the bell count begins at
    // zero. Without a console the remaining checks mean nothing, hence ASSERT.
    ASSERT_TRUE(plat::console_start_headless("", error)) << error;
    plat::set_exhausted_throws(true);
    EXPECT_EQ(cmdrun::cmdrun_run(c.args), 4);
    EXPECT_EQ(cmdrun_test::compact_screen(), c.named + " couldn't be opened");
    EXPECT_EQ(plat::video().bells, 1);
    plat::console_stop();
    // In the first row the output path is a good one, yet no file may appear there when the
    // command file cannot be opened. "<missing>" is what read_file gives for a file that does not
    // exist.
    EXPECT_EQ(cmdrun_test::read_file(out), "<missing>");
    // Matters most for the last row, where opening the output for writing would empty the command
    // file before it was read.
    EXPECT_EQ(cmdrun_test::read_file(in), "a\n");
  }
}

// Shows that the option is recognised when written out as "Clear", while the table above passes it
// as the single letter C.
TEST(CommandLine, ClearOptionClearsTheScreenFirst) {
  cmdrun_test::TempDir dir;
  cmdrun_test::write_file(dir.file("in.cmd"), "/. fresh\n");
  std::string error;
  ASSERT_TRUE(plat::console_start_headless("", error)) << error;
  // Moves the cursor away from the top left and leaves text there, so that the screen check can
  // tell a cleared screen from an untouched one.
  plat::bios_set_cursor(10, 10);
  plat::console_write("old text");
  EXPECT_EQ(cmdrun::cmdrun_run({dir.file("in.cmd"), dir.file("out.bat"), "Clear"}), 0);
  // Needs both effects of clearing: the old text must be gone, and the cursor must be home, or
  // "fresh" would have line feeds or blanks in front of it.
  EXPECT_EQ(cmdrun_test::compact_screen(), "fresh");
  plat::console_stop();
}

}  // namespace
