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

// Runs the hooks (once), stops the console, writes `why` to stderr when not empty, exits.
[[noreturn]] void orderly_end(int exit_code, const char* why);

// Installs SIGHUP/SIGTERM/SIGINT handlers that request an orderly end.
void install_shutdown_signals();
// True once a signal asked for the end; the key functions check it and call orderly_end.
bool shutdown_requested();
int shutdown_signal();

}  // namespace plat
