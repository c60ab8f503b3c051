// shutdown: hooks, signal flags and the orderly end of the program.
#include "platform/shutdown.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/console_sink.h"

namespace plat {

namespace {

struct ShutdownState {
  std::vector<std::pair<int, std::function<void()>>> hooks;
  int next_id = 1;
  bool ending = false;
};

ShutdownState g_shutdown;

volatile sig_atomic_t g_signal = 0;      // the signal that asked for the end, 0 while none
volatile sig_atomic_t g_ending_flag = 0;  // set while orderly_end runs

void on_shutdown_signal(int sig) {
  if (g_signal != 0 || g_ending_flag != 0) {
    // A second request while the first is pending or the end is running: leave now.
    console_sink().emergency_restore();
    _exit(128 + sig);
  }
  g_signal = sig;
}

}  // namespace

int add_shutdown_hook(std::function<void()> hook) {
  int id = g_shutdown.next_id++;
  g_shutdown.hooks.emplace_back(id, std::move(hook));
  return id;
}

void remove_shutdown_hook(int id) {
  auto& hooks = g_shutdown.hooks;
  for (auto it = hooks.begin(); it != hooks.end(); ++it) {
    if (it->first == id) {
      hooks.erase(it);
      return;
    }
  }
}

void clear_shutdown_hooks() { g_shutdown.hooks.clear(); }

void orderly_end(int exit_code, const char* why) {
  if (g_shutdown.ending) {
    // A hook ended the program again: the hooks already ran as far as they could.
    console_sink().stop();
    std::_Exit(exit_code);
  }
  g_shutdown.ending = true;
  g_ending_flag = 1;
  // Each hook runs once, newest first; one that fails does not keep the others from running.
  auto hooks = std::move(g_shutdown.hooks);
  g_shutdown.hooks.clear();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    try {
      it->second();
    } catch (...) {
    }
  }
  console_sink().stop();
  if (why != nullptr && *why != 0) std::fprintf(stderr, "%s\n", why);
  std::fflush(nullptr);
  std::exit(exit_code);
}

void install_shutdown_signals() {
  struct sigaction sa{};
  sa.sa_handler = on_shutdown_signal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocking key read returns early so the request is acted on at once.
  sa.sa_flags = 0;
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

bool shutdown_requested() { return g_signal != 0; }

int shutdown_signal() { return g_signal; }

}  // namespace plat
