// Two users on one customer: a dbrun that holds the record in Change refuses the other
// user's Change; when the holder dies without letting go, the other user's Change goes
// through.
#include <fcntl.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "sysfiles/call_block.h"
#include "tests/support/records.h"
#include "sysfiles/named_file.h"

namespace records_test {
namespace {

using dbrun_test::RunResult;

class TwoUsers : public RecordScenario {
 protected:
  void TearDown() override {
    if (holder_ > 0) {
      kill(holder_, SIGKILL);
      waitpid(holder_, nullptr, 0);
    }
    if (dump_fd_ >= 0) close(dump_fd_);
    RecordScenario::TearDown();
  }

  // Starts a headless dbrun that enters Change on `key` and then keeps writing snapshots
  // into a pipe nobody empties, so that it stays inside the Change, holding the record,
  // until it is killed. Returns once its first snapshot came through the pipe.
  void start_holder(const std::string& key) {
    const std::string fifo = root_ + "/holder.dump";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    dump_fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(dump_fd_, 0);
    ASSERT_EQ(fcntl(dump_fd_, F_SETFL, 0), 0);  // blocking reads from here on
    std::string keys = "C{ENTER}" + key + "{ENTER}";
    for (int i = 0; i < 400; ++i) keys += "{SNAP}";
    keys += "{F2}{F10}";
    const std::string keys_path = root_ + "/holder.keys";
    FILE* k = std::fopen(keys_path.c_str(), "w");
    ASSERT_NE(k, nullptr);
    std::fputs(keys.c_str(), k);
    std::fclose(k);
    const std::string cb = dbrun_test::call_block_bytes(customers("MAIN"));
    FILE* c = std::fopen((inst_ + "/HOLDER.DAT").c_str(), "wb");
    ASSERT_NE(c, nullptr);
    std::fwrite(cb.data(), 1, cb.size(), c);
    std::fclose(c);
    const std::string dbrun = std::string(DBSUITE_BIN_DIR) + "/dbrun";
    const std::string log = root_ + "/holder.log";
    holder_ = fork();
    if (holder_ == 0) {
      if (chdir(inst_.c_str()) != 0) _exit(120);
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      setenv("DBSUITE_CONSOLE", "headless", 1);
      setenv("DBSUITE_KEYS", keys_path.c_str(), 1);
      setenv("DBSUITE_SCREEN_OUT", fifo.c_str(), 1);
      setenv("DBSUITE_CLOCK", "2026-03-04T14:05:09", 1);
      unsetenv("DBSUITE_PRN");
      unsetenv("DBSUITE_AUX");
      execl(dbrun.c_str(), "dbrun", "HOLDER.DAT", static_cast<char*>(nullptr));
      _exit(121);
    }
    ASSERT_GT(holder_, 0);
    // Until the holder has opened its end, the pipe reads as empty; a holder that ended
    // early never sends anything.
    char first[64];
    long got = 0;
    for (int tries = 0; tries < 2000000 && got <= 0; ++tries) {
      got = read(dump_fd_, first, sizeof first);
      if (got <= 0 && waitpid(holder_, nullptr, WNOHANG) == holder_) {
        holder_ = -1;
        break;
      }
      if (got <= 0) sched_yield();
    }
    ASSERT_GT(got, 0) << "the holder ended before its Change: " << log_text();
  }

  std::string log_text() const {
    std::string text;
    FILE* f = std::fopen((root_ + "/holder.log").c_str(), "r");
    if (f == nullptr) return text;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
  }

  pid_t holder_ = -1;
  int dump_fd_ = -1;
};

TEST_F(TwoUsers, ChangeOfAHeldCustomerIsRefusedUntilTheHolderIsKilled) {
  if (!dbrun_test::programs_built()) GTEST_SKIP() << "dbrun and dbtool must be built";
  auto customer = [&](const std::string& key) {
    return find_record(read_records(data_path("CUST"), kCustReclen), kCustNo, key);
  };
  start_holder("10007");
  EXPECT_EQ(customer("10007")[0], 'N');

  const std::string change = "C{ENTER}10007{ENTER}{SNAP}";
  RunResult refused = run_with_call_block("dbrun", customers("MAIN"), change + "{ENTER}{F10}");
  ASSERT_EQ(refused.exit_code, 0) << refused.err;
  ASSERT_GE(refused.snaps.size(), 1u);
  EXPECT_NE(refused.row(0, 24).find("This record is held by another user. Sorry ANN"),
            std::string::npos)
      << refused.row(0, 24);
  EXPECT_EQ(dbs::cb_counter(0, dbs::kCounterChanged), 0);

  kill(holder_, SIGKILL);
  waitpid(holder_, nullptr, 0);
  holder_ = -1;
  EXPECT_EQ(customer("10007")[0], 'N') << "a killed holder releases nothing itself";

  // ENTER through every field, 222 into the credit limit, Y to the question.
  std::string keep = "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}222{ENTER}{ENTER}Y{ENTER}{ENTER}{ENTER}";
  RunResult changed = run_with_call_block("dbrun", customers("MAIN"),
                                          "C{ENTER}10007{ENTER}" + keep + "Y{ENTER}{F10}");
  ASSERT_EQ(changed.exit_code, 0) << changed.err;
  EXPECT_EQ(dbs::cb_counter(0, dbs::kCounterChanged), 1);
  const std::string rec = customer("10007");
  ASSERT_FALSE(rec.empty());
  EXPECT_EQ(rec[0], 'Y');
  EXPECT_EQ(rec.substr(kCustCredit, 10), "    222.00");
  EXPECT_EQ(check(), 0);
}

}  // namespace
}  // namespace records_test
