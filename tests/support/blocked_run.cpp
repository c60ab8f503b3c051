/*
 * Starts a child program whose screen dump goes into a FIFO, reads up to 64 bytes of that dump as
 * proof that a snapshot was written, and then stops reading so that the child stalls on the full
 * pipe. start() leaves the child's pid and the read descriptor in the object; kill_now() takes
 * both from there. A second start() overwrites them, so kill_now() has to come in between.
 */
#include "tests/support/blocked_run.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace dbrun_test {

bool BlockedRun::start(const std::string& program, const std::string& inst,
                       const std::string& scratch, const std::string& call_block,
                       const std::string& keys, std::string& error) {
  const std::string fifo = scratch + "/blocked.dump";
  ::unlink(fifo.c_str());
  if (mkfifo(fifo.c_str(), 0600) != 0) {
    error = "mkfifo failed";
    return false;
  }
  // With O_NONBLOCK the open returns although no writer exists yet; fcntl then clears the flag, so
  // that reads wait once a writer is there.
  dump_fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (dump_fd_ < 0 || fcntl(dump_fd_, F_SETFL, 0) != 0) {
    error = "cannot open the dump pipe";
    return false;
  }
  std::string script = keys;
  for (int i = 0; i < 400; ++i) script += "{SNAP}";
  script += "{F10}";
  const std::string keys_path = scratch + "/blocked.keys";
  std::ofstream(keys_path, std::ios::binary | std::ios::trunc) << script;
  const std::string cb_path = inst + "/BLOCKED.DAT";
  std::ofstream(cb_path, std::ios::binary | std::ios::trunc) << call_block;
  const std::string exe = std::string(DBSUITE_BIN_DIR) + "/" + program;
  const std::string log = scratch + "/blocked.log";
  pid_ = fork();
  if (pid_ == 0) {
    if (chdir(inst.c_str()) != 0) _exit(120);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    setenv("DBSUITE_CONSOLE", "headless", 1);
    setenv("DBSUITE_KEYS", keys_path.c_str(), 1);
    setenv("DBSUITE_SCREEN_OUT", fifo.c_str(), 1);
    setenv("DBSUITE_CLOCK", "2026-03-04T14:05:09", 1);
    unsetenv("DBSUITE_SNAP_PAUSES");
    unsetenv("DBSUITE_PRN");
    unsetenv("DBSUITE_AUX");
    execl(exe.c_str(), program.c_str(), "BLOCKED.DAT", static_cast<char*>(nullptr));
    _exit(121);
  }
  if (pid_ < 0) {
    error = "fork failed";
    return false;
  }
  char first[64];
  long got = 0;
  // Until the child opens the FIFO, read returns 0 as at end of file, so the loop yields and
  // retries. A child found dead is reaped here, and pid_ = -1 keeps kill_now() from signalling a
  // pid that may be reused.
  for (int tries = 0; tries < 2000000 && got <= 0; ++tries) {
    got = read(dump_fd_, first, sizeof first);
    if (got <= 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    if (got <= 0) sched_yield();
  }
  if (got <= 0) {
    std::ifstream in(log);
    error = "the program ended before it blocked: ";
    error.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return false;
  }
  return true;
}

void BlockedRun::kill_now() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (dump_fd_ >= 0) {
    close(dump_fd_);
    dump_fd_ = -1;
  }
}

}  // namespace dbrun_test
