// The headless key script as a user or a test writes it: parsed, and when it parses, played
// through the headless console: every key read and polled until the script runs out, with
// pauses on the virtual clock and text written in between, so that the {SNAP} and
// {SNAPPAUSE} steps take their snapshots; more keys added on the way.
//
// Input: the script text.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/keyscript.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view script(reinterpret_cast<const char*>(data), size);
  std::vector<plat::ScriptStep> steps;
  plat::KeyScriptError error;
  const bool parsed = plat::parse_key_script(script, steps, error);
  if (!parsed && (error.line < 1 || error.column < 1 || error.message.empty())) {
    std::fprintf(stderr, "==fuzz== refusal without line, column or message\n");
    std::abort();
  }

  std::string start_error;
  if (!plat::console_start_headless(script, start_error)) return 0;
  plat::set_exhausted_throws(true);
  fuzz::run_guarded([&] {
    std::string added;
    // Each key is read once; the script plus what is added bounds the loop.
    for (size_t n = 0; n <= steps.size() * 2 + 2; ++n) {
      plat::BiosKey key;
      if (n % 3 == 0) {
        if (!plat::bios_poll_key(key)) break;
      } else {
        key = plat::bios_wait_key();
      }
      plat::console_write(std::string(1, static_cast<char>(key.ascii ? key.ascii : '.')));
      if (key.ascii == ' ') plat::clock_pause(500);
      if (n == 1 && !plat::headless_add_keys(script, added)) break;
    }
  });
  fuzz::stop_console();
  return 0;
}

namespace fuzz {

// Scripts as the tests and the demo write them.
std::vector<std::string> fuzz_seeds() {
  return {"ADMIN{ENTER}WRONG{ENTER}{SNAP}{ENTER}{SNAPPAUSE}",
          "a{F1}{ENTER}{SNAP}b{SNAP}{SNAP}",
          "{UP}{DOWN}{LEFT}{RIGHT}{HOME}{END}{PGUP}{PGDN}{INS}{DEL}\n{CHOME}{CEND}{CLEFT}{CRIGHT}",
          "{{x} {F10}\r\n\u00e9\u2550 {esc}1{lf}{bs}{tab}",
          "M\u00fcller{ENTER}{SNAP}{F2}{F3}{F4}{F5}{F6}{F7}{F8}{F9}"};
}

}  // namespace fuzz
