// dbrun killed in the middle of its Adds: every customer whose Add the screen had confirmed
// is there, the installation checks clean, and the next dbrun adds to the block as usual.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sysfiles/call_block.h"
#include "tests/support/records.h"

namespace records_test {
namespace {

using dbrun_test::RunResult;

std::string add_customer(const std::string& key, const std::string& name) {
  return "A{ENTER}" + key + "{ENTER}" + name + "{ENTER}{LF}{ENTER}NY{ENTER}{ENTER}{ENTER}{ENTER}"
         "{ENTER}B{ENTER}Y{ENTER}";
}

std::string round_key(int round, int i) {
  char k[32];
  std::snprintf(k, sizeof k, "%d%04d", 6 + round % 3, i % 10000);
  return k;
}

class KilledDbrun : public RecordScenario {
 protected:
  std::string customer(const std::string& key) {
    return find_record(read_records(data_path("CUST"), kCustReclen), kCustNo, key);
  }

  // Starts dbrun on a script of `adds` Adds, each followed by a snapshot into a pipe, reads
  // at least `at_least` snapshots and kills it with SIGKILL wherever it then is. Returns the
  // snapshots read: the Adds confirmed.
  int run_and_kill(int round, int adds, int at_least) {
    int snaps = 0;
    run_and_kill(round, adds, at_least, snaps);
    return snaps;
  }
  void run_and_kill(int round, int adds, int confirmed, int& snaps) {
    const std::string fifo = root_ + "/crash" + std::to_string(round) + ".dump";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string keys;
    for (int i = 0; i < adds; ++i) keys += add_customer(round_key(round, i), "Crash") + "{SNAP}";
    keys += "{F10}";
    const std::string keys_path = root_ + "/crash.keys";
    FILE* k = std::fopen(keys_path.c_str(), "w");
    ASSERT_NE(k, nullptr);
    std::fputs(keys.c_str(), k);
    std::fclose(k);
    const std::string cb = dbrun_test::call_block_bytes(customers("MAIN"));
    FILE* c = std::fopen((inst_ + "/CRASH.DAT").c_str(), "wb");
    ASSERT_NE(c, nullptr);
    std::fwrite(cb.data(), 1, cb.size(), c);
    std::fclose(c);
    const std::string dbrun = std::string(DBSUITE_BIN_DIR) + "/dbrun";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (chdir(inst_.c_str()) != 0) _exit(120);
      int out = open("/dev/null", O_WRONLY);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      setenv("DBSUITE_CONSOLE", "headless", 1);
      setenv("DBSUITE_KEYS", keys_path.c_str(), 1);
      setenv("DBSUITE_SCREEN_OUT", fifo.c_str(), 1);
      setenv("DBSUITE_CLOCK", "2026-03-04T14:05:09", 1);
      execl(dbrun.c_str(), "dbrun", "CRASH.DAT", static_cast<char*>(nullptr));
      _exit(121);
    }
    int fd = open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A snapshot ends with its "----" line.
    std::string text;
    char buf[4096];
    while (snaps < confirmed) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
      size_t at;
      while ((at = text.find("----\n")) != std::string::npos) {
        ++snaps;
        text.erase(0, at + 5);
      }
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(fd);
    ASSERT_GE(snaps, confirmed) << "dbrun ended before its Adds were through";
    ASSERT_TRUE(WIFSIGNALED(status));
  }
};

TEST_F(KilledDbrun, EveryConfirmedAddIsThereAndTheBlockChecksClean) {
  if (!dbrun_test::programs_built()) GTEST_SKIP() << "dbrun and dbtool must be built";
  const int confirmed[] = {1, 4, 9};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int done = run_and_kill(round, 30, confirmed[round]);
    if (HasFatalFailure()) return;
    std::string report;
    EXPECT_EQ(check(&report), 0) << report;
    for (int i = 0; i < done; ++i) {
      const std::string rec = customer(round_key(round, i));
      ASSERT_FALSE(rec.empty()) << round_key(round, i);
      EXPECT_EQ(rec.substr(kCustName, 5), "Crash");
    }
  }
  // The next user adds to the block as usual.
  RunResult next = run_with_call_block("dbrun", customers("MAIN"),
                                       add_customer("99990", "After") + "{F10}");
  ASSERT_EQ(next.exit_code, 0) << next.err;
  EXPECT_FALSE(customer("99990").empty());
  EXPECT_EQ(check(), 0);
}

}  // namespace
}  // namespace records_test
