/*
 * Carries out KEYIN: keyin_statement writes the prompt, finds the variable's name and stores what
 * read_answer collects. read_answer edits the answer and the screen together, so that both show
 * the same characters. Its result also tells the caller whether the user was really asked, which
 * decides if the count of jumps back starts again.
 */
#include "cmdrun/keyin.h"

#include "cmdrun/command_error.h"
#include "cmdrun/console_text.h"
#include "platform/keyboard.h"
#include "platform/text.h"

namespace cmdrun {

namespace {

using plat::is_blank;
using plat::is_line_end;

}  // namespace

std::string read_answer(bool upper) {
  std::string answer;
  while (answer.size() < kMaxAnswerLength) {
    plat::BiosKey key = plat::bios_wait_key();
    // Delete can arrive as a character or as an extended key with a scan code; both forms erase.
    bool erase = key.ascii == plat::ascii::kBackspace || key.ascii == plat::ascii::kDelete ||
                 (key.extended() && key.scan == plat::scan::kDel);
    if (erase) {
      if (!answer.empty()) {
        answer.pop_back();
        screen_write("\b \b");
      }
      continue;
    }
    if (key.ascii == plat::ascii::kCtrlX) {
      for (size_t i = 0; i < answer.size(); ++i) screen_write("\b \b");
      answer.clear();
      continue;
    }
    if (key.ascii == plat::ascii::kEnter || key.ascii == plat::ascii::kLineFeed ||
        key.ascii == plat::ascii::kCtrlZ) {
      break;
    }
    if (key.ascii == plat::ascii::kCtrlC) {
      const std::string note = "*Control C*\n";
      screen_write(note);
      throw RunEnd{kExitAbort, note};
    }
    // Must come after the tests for the control keys handled above, since it drops every code
    // below 32.
    if (key.extended() || key.ascii < 32) continue;
    char c = static_cast<char>(key.ascii);
    answer += c;
    screen_write(std::string_view(&c, 1));
  }
  screen_write("\n");
  // Converted only after the loop, so the echo shows the letters as they were typed.
  if (upper) {
    for (char& c : answer) c = plat::upper(c);
  }
  return answer;
}

// For the operand "Name: ",WHO the prompt is Name: with its blank, and the answer goes to WHO.
bool keyin_statement(VarStore& store, std::string_view operand, bool upper) {
  size_t pos = 0;
  while (pos < operand.size() && is_blank(operand[pos])) ++pos;
  if (pos < operand.size() && operand[pos] == '"') {
    size_t close = operand.find('"', pos + 1);
    if (close == std::string_view::npos) command_error(missing_text('"'));
    screen_write(substitute(store, operand.substr(pos + 1, close - pos - 1)));
    pos = close + 1;
  }
  while (pos < operand.size() && is_blank(operand[pos])) ++pos;
  if (pos < operand.size() && operand[pos] == ',') ++pos;
  while (pos < operand.size() && is_blank(operand[pos])) ++pos;
  size_t end = pos;
  while (end < operand.size() && !is_blank(operand[end]) && !is_line_end(operand[end])) ++end;
  std::string_view name = operand.substr(pos, end - pos);
  if (name.empty()) {
    screen_write("\n");
    return false;
  }
  Variable& var = var_create(store, name);
  // read_answer does not touch the store, so the reference from var_create is undisturbed until
  // the value is set.
  std::string answer = read_answer(upper);
  var.value = answer;
  return true;
}

}  // namespace cmdrun
