// A field on a real terminal: edits a 10-character field at row 5 column 10, then shows on
// row 10 the result code, the buffer between brackets and the codes of the next three keys in
// hexadecimal, writes "DONE" on row 12 and waits for one more key before it ends.
#include <cstdio>
#include <string>

#include "terminal/field_input.h"
#include "terminal/keys.h"
#include "terminal/screen.h"
#include "platform/console.h"

int main() {
  plat::ConsoleOptions options;
  options.program = "field_tty";
  std::string error;
  if (!plat::console_start(options, error)) {
    std::fprintf(stderr, "field_tty: %s\n", error.c_str());
    return 2;
  }
  dbs::screen_control(-1, 1, 0, 0);
  dbs::screen_control(0, 0, 0, dbs::kOpClearScreen);
  dbs::show_text(5, 1, "Field:");
  char buf[11] = "          ";
  const int result = dbs::field_input(5, 10, buf, dbs::kFieldBlank);

  char line[80];
  std::snprintf(line, sizeof line, "RESULT %d [%s]", result, buf);
  dbs::show_text(10, 1, line);
  for (int k = 0; k < 3; ++k) {
    std::snprintf(line, sizeof line, " %02X", dbs::read_key());
    dbs::show_text(0, 0, line);
  }
  dbs::show_text(12, 1, "DONE");
  dbs::read_key();
  plat::console_stop();
  return 0;
}
