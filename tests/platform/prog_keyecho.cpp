// keyecho: starts the console as a program would and shows the BIOS code pair of every key
// read, until "q". Used by the console tests (headless, plain) and the terminal test under
// tmux. Exit 0 after "q", 2 when the console refuses to start (its message on stderr).
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"

int main() {
  plat::ConsoleOptions options;
  options.allow_plain = true;
  options.program = "keyecho";
  std::string error;
  if (!plat::console_start(options, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  plat::console_write("READY\r\n");
  for (;;) {
    plat::BiosKey key = plat::bios_wait_key();
    if (key.ascii == 'q') break;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X/%02X ", key.ascii, key.scan);
    plat::console_write(buf);
  }
  plat::console_write("BYE\r\n");
  plat::console_stop();
  return 0;
}
