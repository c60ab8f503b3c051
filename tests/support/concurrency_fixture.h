// Shared fixture of the multi-process tests: one file pair in a temporary directory, child
// processes that open it for themselves (as separate programs would), and their reports.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "storage/datafile_check.h"
#include "storage/index_check.h"
#include "tests/support/ixfile_fixture.h"

namespace dbs {

class ConcurrencyTest : public IxFileTest {
 protected:
  static constexpr int kRec = TestRecord::kLength;
  static constexpr int kKey = TestRecord::kKeyLength;

  // The test itself waits on locks and children too: should one never come, SIGALRM ends
  // the test program after kTestSeconds instead of letting it hang.
  static constexpr unsigned kTestSeconds = 300;
  void SetUp() override {
    IxFileTest::SetUp();
    alarm(kTestSeconds);
  }
  void TearDown() override {
    alarm(0);
    for (pid_t p : children_) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    IxFileTest::TearDown();
  }

  // Opens the pair F in this process (after a clean start of the file layer).
  void open_shared(IxFile& f) {
    ASSERT_EQ(register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI"), 0);
  }

  // Starts a child that works on the files through its own descriptors. The body's result
  // is the exit code; a fatal number n ends the child with 100 + n (capped). A child that
  // hangs (a lock that never comes) is ended by SIGALRM after kChildSeconds, which closes its
  // pipes and lets wait_child return, so no test waits for ever.
  static constexpr unsigned kChildSeconds = 120;
  pid_t spawn(const std::function<int()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      alarm(kChildSeconds);
      int code = 0;
      try {
        // The parent's descriptors share its locks: start with none of them.
        ixfile_reset();
        code = body();
        // The body's files are gone with its frame: their descriptors are closed from the
        // registry's own copies (every operation wrote its changes when it ended).
        ixfile_reset();
      } catch (const RestartSignal& s) {
        code = 100 + (s.status > 100 ? 99 : s.status);
      } catch (...) {
        code = 99;
      }
      _exit(code);
    }
    if (pid > 0) children_.push_back(pid);
    return pid;
  }

  // Waits for the child and returns its exit code (-signal when killed).
  int wait_child(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1000;
    for (size_t i = 0; i < children_.size(); ++i) {
      if (children_[i] == pid) children_.erase(children_.begin() + static_cast<long>(i));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
  }

  // Both files verify: the index on its own and the data file against it.
  void expect_pair_sound() {
    std::string report;
    EXPECT_TRUE(check_data_file(path("F.TXT").c_str(), path("F.ISI").c_str(), kRec, kKey, report))
        << report;
  }

  // The data field every record of key k carries, so that a record read back shows whether
  // it is the one its index entry promises.
  static std::string data_for(const std::string& key, int version = 0) {
    char d[16];
    std::snprintf(d, sizeof d, "%.5s v%d", key.c_str(), version);
    return d;
  }

  // Adds the record of key n ("%5d") with its version-0 data.
  static void add_numbered(IxFile& f, int n) {
    char k[8];
    std::snprintf(k, sizeof k, "%5d", n);
    TestRecord r(k, data_for(k).c_str());
    add_record(f, r.list, r.key);
  }

  std::string file_text(const std::string& name) const { return read_file(name); }

  std::vector<pid_t> children_;
};

}  // namespace dbs
