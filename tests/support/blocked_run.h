// A headless program that stays inside a command until the test kills it: its screen dump
// goes into a pipe that nobody empties, so the many snapshots its key script asks for at one
// key read block it there. For tests of what a program holds while it runs (a record hold,
// the port's subsets) and of what is left when it dies.
#pragma once

#include <sys/types.h>

#include <string>

namespace dbrun_test {

class BlockedRun {
 public:
  // Starts `program` (from the build's bin directory) in `inst` with the call block bytes
  // `call_block`; `keys` lead into the command, and the run blocks at its next key read.
  // Scratch files go into `scratch`. Returns once the first snapshot came through, or false
  // with `error` when the program ended before.
  bool start(const std::string& program, const std::string& inst, const std::string& scratch,
             const std::string& call_block, const std::string& keys, std::string& error);
  // SIGKILL and reap; nothing when not running.
  void kill_now();
  ~BlockedRun() { kill_now(); }

 private:
  pid_t pid_ = -1;
  int dump_fd_ = -1;
};

}  // namespace dbrun_test
