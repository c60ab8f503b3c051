/*
 * Runs real child processes through run_program and checks the result word, the splitting of the
 * argument tail, the lookup of DOS-style program names, the hooks around a child and what a child
 * inherits. The child is platchild, whose first argument picks what it does, so its exit code or
 * the file it writes tells the parent what arrived. Far memory is also tested alone, without a
 * child. Current directory and hooks belong to the whole process, so the fixture puts them back
 * after each test.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dosfile.h"

namespace {

namespace fs = std::filesystem;

const std::string kChild = std::string(DBSUITE_TESTPROG_DIR) + "/platchild";

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dbs_process_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_cwd_ = fs::current_path();
  }
  void TearDown() override {
    plat::set_child_hooks(nullptr, nullptr);
    // Step out of the temporary directory before it is removed, or later tests would start in a
    // directory that no longer exists.
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  std::string dir_;
  fs::path old_cwd_;
};

TEST_F(ProcessTest, ResultWordIsExitCodeOrSignalPlus256) {
  struct Case {
    const char* tail;
    int result;
  };
  // An exit code fits in 0 to 255, so adding 256 keeps signals apart from it: signal 9 gives 265,
  // which no exit code can equal.
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 7", 7},
      {"exit 255", 255},
      {"signal 9", 256 + 9},
      {"signal 15", 256 + 15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::run_program(kChild, c.tail), c.result) << c.tail;
  }
}

TEST_F(ProcessTest, ProgramThatCannotStartGivesMinusOne) {
  std::string not_executable = dir_ + "/data.txt";
  std::ofstream(not_executable) << "not a program\n";
  const std::string cases[] = {
      "",
      dir_ + "/nothing-here",
      dir_ + "/NOTHING.EXE",
      "no-such-program-anywhere",
      "NO-SUCH-PROGRAM.COM",
      not_executable,  // exists but exec fails: -1, not an exit code of the child
  };
  for (const std::string& program : cases) {
    EXPECT_EQ(plat::run_program(program, "exit 0"), -1) << program;
  }
}

TEST_F(ProcessTest, TailIsSplitAtRunsOfBlanksAndTabs) {
  std::string out = dir_ + "/args.txt";
  // The child takes "args" as its mode and the path as its output file, then writes the remaining
  // words one to a line. Blanks at either end must add no empty argument, so exactly three lines
  // are expected.
  EXPECT_EQ(plat::run_program(kChild, "  args " + out + " \t one\t\ttwo   *5-118 \t"), 0);
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "one\ntwo\n*5-118\n");
}

TEST_F(ProcessTest, DosEndingFallsBackToProgramWithoutIt) {
  // Beside the running executable (the test programs are in its testprogs directory),
  // found case-blind from any current directory.
  EXPECT_EQ(plat::executable_dir(), fs::canonical(DBSUITE_BIN_DIR).string());
  fs::current_path(dir_);
  EXPECT_EQ(plat::run_program("testprogs\\PLATCHILD.EXE", "exit 5"), 5);
  // As written, with a path.
  EXPECT_EQ(plat::run_program(kChild + ".EXE", "exit 6"), 6);
  EXPECT_EQ(plat::run_program(kChild + ".com", "exit 7"), 7);
  // A bare name never goes through the host's search path.
  EXPECT_EQ(plat::run_program("true", ""), -1);
  // A bare name in the current directory is found there first.
  fs::copy_file(kChild, dir_ + "/LOCAL");
  // The file is LOCAL, so this name matches only after ".exe" is dropped and letter case is
  // ignored.
  EXPECT_EQ(plat::run_program("local.exe", "exit 8"), 8);
  EXPECT_EQ(plat::resolve_program("local.exe"), "./LOCAL");
}

// The hook lambdas capture nothing, so their counters have to live outside the test body.
int g_before = 0;
int g_after = 0;

TEST_F(ProcessTest, ChildHooksRunAroundEveryChild) {
  g_before = g_after = 0;
  plat::set_child_hooks([] { ++g_before; }, [] { ++g_after; });
  EXPECT_EQ(plat::run_program(kChild, "exit 0"), 0);
  EXPECT_EQ(plat::run_program(dir_ + "/missing", ""), -1);
  // Two starts were tried and the second failed, yet both hooks count 2: a failed start still gets
  // its after hook, so whatever the before hook gave up is taken back.
  EXPECT_EQ(g_before, 2);
  EXPECT_EQ(g_after, 2);
}

// Far memory is shared with children; descriptors of the file layer are not.
TEST_F(ProcessTest, ChildInheritsFarMemoryButNotFileHandles) {
  int far = plat::far_memory_create(400);
  ASSERT_GE(far, 0);
  fs::current_path(dir_);
  int file = plat::dos_create("F.TXT");
  ASSERT_GE(file, 0);
  // An inherited descriptor keeps its number across exec, so the child can test the parent's
  // number directly. Here 0 means open and 1 means closed.
  EXPECT_EQ(plat::run_program(kChild, "isopen " + std::to_string(far)), 0);
  EXPECT_EQ(plat::run_program(kChild, "isopen " + std::to_string(file)), 1);
  plat::dos_close(file);
  plat::far_memory_close(far);
}

TEST_F(ProcessTest, FarMemoryStartsZeroAndCopiesAtOffsets) {
  int fd = plat::far_memory_create(400);
  ASSERT_GE(fd, 0);
  char buf[400];
  ASSERT_TRUE(plat::far_read(fd, 0, buf, sizeof buf));
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(400, '\0'));
  EXPECT_TRUE(plat::far_write(fd, 0x118, "KEY", 3));
  char key[4] = {};
  EXPECT_TRUE(plat::far_read(fd, 0x118, key, 3));
  EXPECT_STREQ(key, "KEY");
  // 390 + 20 = 410 is beyond the 400 bytes, and the read is refused as a whole instead of being
  // cut short.
  EXPECT_FALSE(plat::far_read(fd, 390, buf, 20));  // runs past the region
  EXPECT_FALSE(plat::far_read(-1, 0, buf, 1));
  EXPECT_EQ(plat::far_memory_close(fd), 0);
}

}  // namespace
