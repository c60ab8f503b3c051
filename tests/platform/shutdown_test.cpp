/*
 * Checks how a program ends in order: by a direct call, by a signal or by running out of scripted
 * keys. Each scenario ends its process, so run_child forks, runs the body in the child and returns
 * the exit code and output for the parent to compare. Exit codes 96 to 99 are the tests' own marks
 * that a child failed its setup or ran past the point where it should have ended.
 */
#include "platform/shutdown.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"

namespace plat {
namespace {

// Runs `body` in a child process whose stdout and stderr go to a pipe; returns the exit code
// (or -signal) and the child's output.
int run_child(void (*body)(), std::string& output) {
  int fds[2];
  // -1000 lies outside both exit codes and negated signal numbers, so a failed pipe cannot pass
  // for a child's result.
  if (pipe(fds) != 0) return -1000;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    body();
    _exit(99);  // body must not return
  }
  // The parent must drop its write end first; otherwise the read loop would never see the end of
  // the pipe after the child is gone.
  close(fds[1]);
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) output.append(buf, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Writes straight to the descriptor, since text held in a stdio buffer would be lost when the
// child leaves through _exit.
void write_out(const char* s) {
  ssize_t ignored = ::write(1, s, std::char_traits<char>::length(s));
  (void)ignored;
}

TEST(OrderlyEnd, HooksRunNewestFirstOnceAndThenTheProcessExits) {
  std::string out;
  int code = run_child(
      [] {
        add_shutdown_hook([] { write_out("first "); });
        int gone = add_shutdown_hook([] { write_out("removed "); });
        add_shutdown_hook([] { write_out("second "); });
        add_shutdown_hook([] { throw std::runtime_error("hook failed"); });
        // As the newest hook this one runs first, so its code 9 replaces the 7 and neither message
        // nor any older hook's output appears.
        add_shutdown_hook([] { orderly_end(9, "again"); });  // nested end: leaves at once
        remove_shutdown_hook(gone);
        orderly_end(7, "why it ended");
      },
      out);
  EXPECT_EQ(code, 9);
  EXPECT_EQ(out, "");  // the nested end exits before the older hooks

  // run_child appends to the string, so the earlier output has to be cleared.
  out.clear();
  code = run_child(
      [] {
        add_shutdown_hook([] { write_out("first "); });
        // Sits between the two writing hooks: "first" still appearing after "second" shows that an
        // exception does not stop the older hooks.
        add_shutdown_hook([] { throw std::runtime_error("hook failed"); });
        add_shutdown_hook([] { write_out("second "); });
        orderly_end(7, "why it ended");
      },
      out);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(out, "second first why it ended\n");
}

TEST(OrderlyEnd, SignalIsActedOnAtTheNextKeyRead) {
  std::string out;
  int code = run_child(
      [] {
        std::string error;
        if (!console_start_headless("abc", error)) _exit(98);
        install_shutdown_signals();
        add_shutdown_hook([] { write_out("closed "); });
        // The signal is only recorded here, and the body goes on to the checks below. The process
        // ends inside bios_poll_key, with 128 + 15 = 143.
        raise(SIGTERM);
        if (!shutdown_requested() || shutdown_signal() != SIGTERM) _exit(97);
        BiosKey key;
        bios_poll_key(key);
        _exit(96);
      },
      out);
  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_NE(out.find("closed "), std::string::npos) << out;
  EXPECT_NE(out.find("signal 15"), std::string::npos) << out;
}

TEST(OrderlyEnd, ASecondSignalLeavesAtOnce) {
  std::string out;
  int code = run_child(
      [] {
        install_shutdown_signals();
        raise(SIGHUP);
        // No key is read in this body, so the second signal itself must end the process, and the
        // code carries its number rather than SIGHUP's.
        raise(SIGTERM);
        _exit(96);
      },
      out);
  EXPECT_EQ(code, 128 + SIGTERM);
}

TEST(OrderlyEnd, ExhaustedScriptInAChildEndsWithCode3) {
  std::string out;
  int code = run_child(
      [] {
        std::string error;
        if (!console_start_headless("x", error)) _exit(98);
        add_shutdown_hook([] { write_out("handed back "); });
        bios_wait_key();
        // The script holds one key, which the first wait used up. This wait finds none, so the
        // hooks run, the message follows and the code is 3.
        bios_wait_key();
        _exit(96);
      },
      out);
  EXPECT_EQ(code, 3);
  EXPECT_NE(out.find("handed back dbsuite: key script exhausted"), std::string::npos) << out;
}

}  // namespace
}  // namespace plat
