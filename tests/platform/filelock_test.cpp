// File locks between two opens of one file: each open is its own owner, as two programs are.
#include "platform/filelock.h"

#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/dosfile.h"

namespace {

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(60);  // a waiting lock that is never granted ends the run instead of hanging it
    char tmpl[] = "/tmp/filelock_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/F.DAT";
    int h = plat::dos_create(file_);
    ASSERT_GE(h, 0);
    plat::dos_close(h);
    a_ = plat::dos_open(file_, plat::OpenMode::ReadWrite);
    b_ = plat::dos_open(file_, plat::OpenMode::ReadWrite);
    ASSERT_GE(a_, 0);
    ASSERT_GE(b_, 0);
  }
  void TearDown() override {
    alarm(0);
    plat::dos_close(a_);
    plat::dos_close(b_);
    std::filesystem::remove_all(dir_);
  }
  // Whether a child process can take the whole-file lock of `handle`'s kind right now: it
  // tries without waiting through a fresh open of its own.
  bool other_can_lock_exclusive() {
    pid_t pid = fork();
    if (pid == 0) {
      int h = plat::dos_open(file_, plat::OpenMode::ReadWrite);
      _exit(h >= 0 && plat::lock_range(h, 0, 1 << 30) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::string dir_, file_;
  int a_ = -1, b_ = -1;
};

TEST_F(FileLockTest, SharedLocksAdmitEachOtherAndExcludeWriters) {
  ASSERT_EQ(plat::lock_file_shared(a_), 0);
  ASSERT_EQ(plat::lock_file_shared(b_), 0);  // would wait forever if shared locks excluded
  EXPECT_FALSE(other_can_lock_exclusive());
  EXPECT_EQ(plat::unlock_file(a_), 0);
  EXPECT_EQ(plat::unlock_file(b_), 0);
  EXPECT_TRUE(other_can_lock_exclusive());
  ASSERT_EQ(plat::lock_file_exclusive(a_), 0);
  EXPECT_FALSE(other_can_lock_exclusive());
  EXPECT_EQ(plat::unlock_file(a_), 0);
}

TEST_F(FileLockTest, RangeLocksBelongToTheirOpenAndGoWithIt) {
  ASSERT_EQ(plat::lock_range(a_, 100, 1), 0);
  EXPECT_EQ(plat::lock_range(a_, 100, 1), 0);  // the owner again: no conflict
  EXPECT_TRUE(plat::range_locked_by_other(b_, 100, 1));
  EXPECT_FALSE(plat::range_locked_by_other(a_, 100, 1));  // its own lock is not reported
  EXPECT_FALSE(plat::range_locked_by_other(b_, 101, 1));
  errno = 0;
  EXPECT_EQ(plat::lock_range(b_, 100, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(plat::lock_range(b_, 101, 1), 0);

  EXPECT_EQ(plat::unlock_range(a_, 100, 1), 0);
  EXPECT_FALSE(plat::range_locked_by_other(b_, 100, 1));
  // Closing the open that holds a lock releases it; so does the death of its program.
  ASSERT_EQ(plat::lock_range(a_, 200, 1), 0);
  plat::dos_close(a_);
  a_ = plat::dos_open(file_, plat::OpenMode::ReadWrite);
  EXPECT_FALSE(plat::range_locked_by_other(b_, 200, 1));
  pid_t pid = fork();
  if (pid == 0) {
    int h = plat::dos_open(file_, plat::OpenMode::ReadWrite);
    if (h < 0 || plat::lock_range(h, 300, 1) != 0) _exit(1);
    pause();
    _exit(0);
  }
  for (int i = 0; i < 10000000 && !plat::range_locked_by_other(b_, 300, 1); ++i) sched_yield();
  ASSERT_TRUE(plat::range_locked_by_other(b_, 300, 1));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_FALSE(plat::range_locked_by_other(b_, 300, 1));
}

TEST_F(FileLockTest, BadRangesAndHandlesFail) {
  EXPECT_EQ(plat::lock_range(a_, 0, 0), -1);
  EXPECT_EQ(plat::unlock_range(a_, 0, -1), -1);
  EXPECT_FALSE(plat::range_locked_by_other(a_, 0, 0));
  EXPECT_EQ(plat::lock_file_shared(-1), -1);
  EXPECT_EQ(plat::lock_file_exclusive(9999), -1);
  EXPECT_FALSE(plat::range_locked_by_other(-1, 0, 1));
}

}  // namespace
