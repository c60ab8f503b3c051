// console_terminal: placeholder until the curses backend lands.
#include "platform/console_terminal.h"

namespace plat {

bool terminal_start(std::string& error) {
  error = "the terminal console is not available yet";
  return false;
}
void terminal_stop() {}
bool terminal_started() { return false; }
void terminal_flush(bool) {}
TerminalRead terminal_read_key(BiosKey&, bool) { return TerminalRead::HangUp; }
void terminal_beep() {}
void terminal_suspend() {}
void terminal_resume() {}
void terminal_emergency_restore() {}

}  // namespace plat
