// shutdown: ending the program in order from anywhere.
//
// Hang-up, SIGTERM and an exhausted key source end the program in order: the hooks run in
// reverse order of registration (files closed with their index changes written, the call
// block handed back), the console is restored, and the process exits with a nonzero code
// (3 for exhausted key input, 128 + signal for a signal). A signal only sets a flag; the
// orderly end runs at the next key read or poll, never inside the signal handler, except
// that a second signal during the end exits at once.
#pragma once

#include <functional>

namespace plat {

// Registers a hook run by orderly_end(). Returns an id for remove_shutdown_hook.
int add_shutdown_hook(std::function<void()> hook);
void remove_shutdown_hook(int id);
void clear_shutdown_hooks();

// Runs the hooks (once, newest first; a hook that throws does not stop the others), stops the
// console, writes `why` and a line end to stderr when not empty, flushes stdio and exits with
// `exit_code`. A hook that itself calls orderly_end makes the process leave at once with the
// new code, after stopping the console.
[[noreturn]] void orderly_end(int exit_code, const char* why);

// Installs SIGHUP/SIGTERM/SIGINT handlers that request an orderly end. The handlers do not
// restart interrupted calls, so a blocking key read returns and acts on the request at once.
void install_shutdown_signals();
// True once a signal asked for the end; the key functions check it and call orderly_end.
bool shutdown_requested();
int shutdown_signal();

}  // namespace plat
