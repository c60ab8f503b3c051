/*
 * Splits a "//" line into keyword and operand and carries it out on the run state. IF, ELSE and
 * XIF keep the stack of active flags, and the other statements run only while the top flag is set.
 * The returned Flow tells the caller to go on or stop; GOTO moves the input position itself, and
 * ABORT leaves by throwing RunEnd.
 */
#include "cmdrun/statements.h"

#include <cstdio>
#include <string>

#include "cmdrun/command_error.h"
#include "cmdrun/conditions.h"
#include "cmdrun/console_text.h"
#include "cmdrun/keyin.h"
#include "platform/process.h"
#include "platform/video.h"
#include "platform/text.h"

namespace cmdrun {

namespace {

// Program names are cut to this length; shorter ones without "." get ".EXE".
constexpr size_t kMaxProgramName = 64;
// A name of 60 characters grows to 64 with ".EXE", just the length that kMaxProgramName allows.
constexpr size_t kExeSuffixBelow = 61;
constexpr uint8_t kClearAttr = 7;

// While this is null, EXEC starts real programs through the platform.
ExecRunner g_exec_runner = nullptr;
long g_jump_back_limit = kMaxJumpsBack;

long jump_back_limit() { return g_jump_back_limit; }


using plat::is_blank;
using plat::is_line_end;
using plat::skip_blanks;

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void statement_if(RunState& s, std::string_view operand) {
  // `active` has kMaxOpenIfs + 1 entries, so this check keeps the push below inside the array.
  if (s.open_ifs >= kMaxOpenIfs) command_error(kNestingLimit);
  // Inside an inactive block the condition is not evaluated, so its faults go unreported, but the
  // block is still pushed so that its ELSE and XIF find their match.
  bool value = block_active(s) && evaluate_condition(s.vars, operand);
  s.active[++s.open_ifs] = value;
}

void statement_else(RunState& s) {
  if (s.open_ifs == 0) command_error(kElseWithoutIf);
  // Flips the block only when the enclosing one is active; otherwise an ELSE within a skipped IF
  // would switch its lines on.
  if (s.active[s.open_ifs - 1]) s.active[s.open_ifs] = !s.active[s.open_ifs];
}

void statement_xif(RunState& s) {
  if (s.open_ifs == 0) command_error(kXifWithoutIf);
  --s.open_ifs;
}

void statement_display(RunState& s, std::string_view operand) {
  size_t blank = operand.find(' ');
  if (blank == std::string_view::npos) return;
  int row = 0;
  int col = 0;
  // A number that cannot be read stays 0, which the clamping turns into row or column 1. The
  // statement counts from 1, the cursor call from 0.
  std::sscanf(std::string(operand).c_str(), "%d %d", &row, &col);
  plat::bios_set_cursor(clamp(row, 1, plat::kScreenRows) - 1,
                        clamp(col, 1, plat::kScreenCols) - 1);
  // The text begins after the blank that follows the column.
  size_t pos = 0;
  // Steps over row and column as blank-separated words. Just one blank after the column is
  // dropped, so "10 5  Hi" with two blanks shows " Hi".
  for (int number = 0; number < 2; ++number) {
    pos = skip_blanks(operand, pos);
    while (pos < operand.size() && !is_blank(operand[pos]) && !is_line_end(operand[pos])) ++pos;
  }
  if (pos < operand.size() && is_blank(operand[pos])) {
    screen_write(substitute(s.vars, operand.substr(pos + 1)));
  }
}

// Clears the rows of first..last (1-based) that are on the screen; rows outside it are not
// there to clear, so a range wholly off the screen (or reversed) clears nothing.
void clear_rows(int first, int last) {
  if (first < 1) first = 1;
  if (last > plat::kScreenRows) last = plat::kScreenRows;
  if (first > last) return;
  // Scrolling by zero lines is the BIOS way to blank the whole window; rows are passed counted
  // from 0.
  plat::bios_scroll_up(0, first - 1, 0, last - 1, plat::kScreenCols - 1, kClearAttr);
}

void statement_cls(std::string_view operand) {
  int first = 0;
  int last = 0;
  // "5-10" clears rows 5 to 10, "5" only row 5, and an operand without a number the whole screen,
  // which also homes the cursor. "0-5" clears rows 1 to 5, since clear_rows raises the start.
  int n = std::sscanf(std::string(operand).c_str(), "%d-%d", &first, &last);
  if (n < 1) first = 0;
  if (n < 2) last = 0;
  if (first == 0 && last == 0) {
    clear_rows(1, plat::kScreenRows);
    plat::bios_set_cursor(0, 0);
  } else if (last == 0) {
    if (first >= 1) clear_rows(first, first);
  } else {
    clear_rows(first, last);
  }
}

Flow statement_goto(RunState& s, std::string_view operand) {
  // Taken before the search, because goto_label changes line_number when it finds the label.
  const int line = s.input.line_number;
  if (!goto_label(s.input, operand)) return Flow::Stop;
  if (s.input.line_number <= line && ++s.jumps_back > jump_back_limit()) {
    const std::string text = "\nGOTO went back " + std::to_string(jump_back_limit()) +
                             " times without a KEYIN at line " + std::to_string(line) +
                             "\n\nCommand file creation terminated\n";
    screen_write("\a" + text);
    throw RunEnd{kExitAbort, text};
  }
  return Flow::Continue;
}

void statement_exec(RunState& s, std::string_view operand) {
  ExecCommand cmd = parse_exec(s.vars, operand);
  int result = g_exec_runner != nullptr ? g_exec_runner(cmd.program, cmd.arguments)
                                        : plat::run_program(cmd.program, cmd.arguments);
  if (!cmd.variable.empty()) var_set(s.vars, cmd.variable, std::to_string(result));
}

}  // namespace

void set_exec_runner(ExecRunner runner) { g_exec_runner = runner; }

// A negative limit restores the default.
void set_jump_back_limit(long limit) { g_jump_back_limit = limit < 0 ? kMaxJumpsBack : limit; }

Statement parse_statement(std::string_view line) {
  Statement st;
  // Expects a line that begins with "//", as line_kind has established; blanks may stand before
  // the keyword.
  size_t pos = skip_blanks(line, 2);
  std::string_view rest = line.substr(pos);
  for (std::string_view kw : kStatementKeywords) {
    // Compares only the start of the text, so the first keyword in the list that fits wins, even
    // when more letters follow it.
    if (rest.substr(0, kw.size()) == kw) {
      st.keyword = kw;
      // Drops one separator after the keyword. The operand keeps its line end, which goto_label
      // needs for matching: "//GOTO END" gives "END" plus the line end.
      size_t start = kw.size() + 1;
      st.operand = start < rest.size() ? rest.substr(start) : std::string_view();
      break;
    }
  }
  return st;
}

ExecCommand parse_exec(const VarStore& vars, std::string_view operand) {
  ExecCommand cmd;
  size_t open = operand.find('"');
  if (open == std::string_view::npos) command_error(missing_text('"'));
  size_t blank = operand.find(' ', open + 1);
  if (blank == std::string_view::npos) command_error(missing_text(' '));
  cmd.program = std::string(operand.substr(open + 1, blank - open - 1).substr(0, kMaxProgramName));
  if (cmd.program.find('.') == std::string::npos && cmd.program.size() < kExeSuffixBelow) {
    cmd.program += ".EXE";
  }
  size_t close = operand.find('"', blank + 1);
  if (close == std::string_view::npos) command_error(missing_text('"'));
  cmd.arguments = substitute(vars, operand.substr(blank + 1, close - blank - 1));
  size_t pos = skip_blanks(operand, close + 1);
  size_t end = pos;
  while (end < operand.size() && !is_blank(operand[end]) && !is_line_end(operand[end])) ++end;
  // Stays empty when nothing follows the closing quote, and statement_exec then drops the
  // program's result.
  cmd.variable = std::string(operand.substr(pos, end - pos));
  return cmd;
}

Flow execute_statement(RunState& s, std::string_view line) {
  Statement st = parse_statement(line);
  const std::string_view kw = st.keyword;
  // The three block statements come before the block_active test, because skipped text must still
  // open and close its blocks for the stack to match.
  if (kw == "IF") {
    statement_if(s, st.operand);
    return Flow::Continue;
  }
  if (kw == "ELSE") {
    statement_else(s);
    return Flow::Continue;
  }
  if (kw == "XIF") {
    statement_xif(s);
    return Flow::Continue;
  }
  // A line without a known keyword is passed over without an error.
  if (kw.empty() || !block_active(s)) return Flow::Continue;
  if (kw == "KEYIN") {
    // Only a KEYIN that waits for the user starts the count of jumps back again: one that
    // only writes text would let a loop run for ever without anyone at the keyboard.
    if (keyin_statement(s.vars, st.operand, s.options.upper_answers)) s.jumps_back = 0;
  } else if (kw == "DISPLAY") {
    statement_display(s, st.operand);
  } else if (kw == "CLS") {
    statement_cls(st.operand);
  } else if (kw == "ABORT") {
    throw RunEnd{kExitAbort, ""};
  } else if (kw == "STOP") {
    return Flow::Stop;
  } else if (kw == "GOTO") {
    return statement_goto(s, st.operand);
  } else if (kw == "ASSIGN") {
    assign_statement(s.vars, st.operand);
  } else if (kw == "EXEC") {
    statement_exec(s, st.operand);
  }
  return Flow::Continue;
}

}  // namespace cmdrun
