// console_sink: the four things the lower platform modules need from whichever console is
// running, without knowing the console. The video cells ring the bell through it, a pause
// flushes the screen before waiting, and the orderly end stops the console (or restores the
// terminal at once on a second signal).
//
// The console installs its functions when it first starts (each of them does nothing while no
// console is active); until then the sink holds do-nothing defaults, so video, clock and
// shutdown work with no console at all (tests of those modules alone).
//
// Invariant: every member is a valid function at all times; none of them may call back into
// video, clock or shutdown. emergency_restore must be async-signal-safe.
#pragma once

namespace plat {

struct ConsoleSink {
  void (*beep)();
  void (*flush)();
  void (*stop)();
  void (*emergency_restore)();
};

// The sink in force: the running console's, or the do-nothing defaults.
const ConsoleSink& console_sink();
// Installs a sink (the console's); nullptr puts back the defaults.
void set_console_sink(const ConsoleSink* sink);

}  // namespace plat
