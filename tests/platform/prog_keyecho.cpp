// keyecho: starts the console as a program would and shows the BIOS code pair of every key
// read, until "q". Used by the console tests (headless, plain) and the terminal test under
// tmux. Exit 0 after "q", 2 when the console refuses to start (its message on stderr).
// Row 25 shows a double line in yellow on blue, so a terminal test can see the CP437 drawing.
// KEYECHO_MARK names a file that a shutdown hook writes "ended in order" into.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/shutdown.h"
#include "platform/video.h"

int main() {
  plat::ConsoleOptions options;
  options.allow_plain = true;
  options.program = "keyecho";
  std::string error;
  if (!plat::console_start(options, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (const char* mark = std::getenv("KEYECHO_MARK")) {
    std::string path = mark;
    plat::add_shutdown_hook([path] {
      if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs("ended in order\n", f);
        std::fclose(f);
      }
    });
  }
  plat::bios_set_cursor(24, 0);
  plat::bios_write_char_attr(0xCD, 0x1E, 5);
  plat::bios_set_cursor(0, 0);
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
