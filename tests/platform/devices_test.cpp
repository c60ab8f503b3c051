/*
 * Tests the printer and serial devices, whose targets come from the environment variables
 * DBSUITE_PRN and DBSUITE_AUX. A value is either a file to append to or, after a leading bar, a
 * shell command fed through a pipe. The tests set a variable, ask whether the device is ready,
 * then open it, write through the DOS file layer and close it. What arrived is read back from a
 * temporary directory that each test gets for itself.
 */
#include "platform/devices.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dosfile.h"

namespace {

namespace fs = std::filesystem;

class DevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dbs_devices_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // The variables belong to the whole process, so they are cleared here to keep one test's target
  // from reaching the next.
  void TearDown() override {
    ::unsetenv("DBSUITE_PRN");
    ::unsetenv("DBSUITE_AUX");
    fs::remove_all(dir_);
  }
  std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A short write counts as a failure, just like an error.
  bool write_text(int h, const std::string& text) {
    return plat::dos_write(h, text.data(), text.size()) == static_cast<long>(text.size());
  }
  std::string dir_;
};

TEST_F(DevicesTest, FileTargetIsAppendedToAndCreated) {
  std::string out = dir_ + "/printer.out";
  // Text already in the file shows whether opening appends or truncates. The serial file below
  // does not exist yet, so its open has to create it.
  std::ofstream(out) << "OLD\n";
  ::setenv("DBSUITE_PRN", out.c_str(), 1);
  ASSERT_TRUE(plat::device_ready(plat::Device::Printer));
  int h = plat::device_open(plat::Device::Printer);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(write_text(h, "NEW\n"));
  EXPECT_EQ(plat::device_close(h), 0);
  EXPECT_EQ(slurp(out), "OLD\nNEW\n");

  std::string serial = dir_ + "/serial.out";
  ::setenv("DBSUITE_AUX", serial.c_str(), 1);
  h = plat::device_open(plat::Device::Serial);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(write_text(h, "AUX\r\n"));
  EXPECT_EQ(plat::device_close(h), 0);
  EXPECT_EQ(slurp(serial), "AUX\r\n");
}

TEST_F(DevicesTest, PipeTargetFeedsTheCommand) {
  std::string out = dir_ + "/piped.out";
  std::string setting = "|cat > " + out;
  ::setenv("DBSUITE_AUX", setting.c_str(), 1);
  ASSERT_TRUE(plat::device_ready(plat::Device::Serial));
  int h = plat::device_open(plat::Device::Serial);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(write_text(h, "LINE 1\r\n"));
  // The form feed and the CR LF pairs must reach the command unchanged, byte for byte.
  EXPECT_TRUE(write_text(h, "LINE 2\r\n\f"));
  EXPECT_EQ(plat::device_close(h), 0);  // waits for cat, so the file is complete
  EXPECT_EQ(slurp(out), "LINE 1\r\nLINE 2\r\n\f");
}

// A command that has gone away makes the writes fail instead of killing the program, and a
// command that fails makes the close fail.
TEST_F(DevicesTest, PipeCommandThatEndsOrFailsIsReported) {
  ::setenv("DBSUITE_PRN", "|exit 3", 1);
  int h = plat::device_open(plat::Device::Printer);
  ASSERT_GE(h, 0);
  // The command exits without reading. One MiB is far more than a pipe normally buffers, so the
  // write cannot finish by merely filling the buffer.
  std::string big(1 << 20, 'x');
  errno = 0;
  EXPECT_LT(plat::dos_write(h, big.data(), big.size()), static_cast<long>(big.size()));
  // The command's exit status 3 turns the close into a failure.
  EXPECT_EQ(plat::device_close(h), -1);
}

TEST_F(DevicesTest, UnsetOrUnusableSettingIsNotReady) {
  std::string missing_dir = dir_ + "/no/such/dir/out.prn";
  std::string a_dir = dir_;
  // In order: unset, empty, a bar with no command, a file in a directory that does not exist, and
  // a path that is itself a directory. For each of them the ready check and the open must agree.
  const char* cases[] = {nullptr, "", "|", missing_dir.c_str(), a_dir.c_str()};
  for (const char* value : cases) {
    if (value == nullptr) ::unsetenv("DBSUITE_PRN");
    else ::setenv("DBSUITE_PRN", value, 1);
    SCOPED_TRACE(value == nullptr ? "(unset)" : value);
    EXPECT_FALSE(plat::device_ready(plat::Device::Printer));
    EXPECT_EQ(plat::device_open(plat::Device::Printer), -1);
  }
  // Neither the check nor the open may create missing parent directories.
  EXPECT_FALSE(fs::exists(dir_ + "/no"));
  // The two devices are independent.
  ::setenv("DBSUITE_PRN", (dir_ + "/p.out").c_str(), 1);
  ::unsetenv("DBSUITE_AUX");
  EXPECT_TRUE(plat::device_ready(plat::Device::Printer));
  EXPECT_FALSE(plat::device_ready(plat::Device::Serial));
}

// A target that cannot be written: a directory without write permission (which does not bind
// root, so that case runs only for other users), and a path whose directory is a plain file
// (which binds everybody).
TEST_F(DevicesTest, UnwritableTargetIsNotReady) {
  std::string plain = dir_ + "/plain";
  std::ofstream(plain) << "x";
  std::vector<std::string> targets = {plain + "/out.prn"};
  std::string locked = dir_ + "/locked";
  if (::geteuid() != 0) {
    fs::create_directory(locked);
    // Without write permission no file can be created in the directory, though it can still be
    // listed and entered.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    targets.push_back(locked + "/out.prn");
  }
  for (const std::string& t : targets) {
    SCOPED_TRACE(t);
    ::setenv("DBSUITE_PRN", t.c_str(), 1);
    EXPECT_FALSE(plat::device_ready(plat::Device::Printer));
    EXPECT_EQ(plat::device_open(plat::Device::Printer), -1);
  }
  // Deleting entries in a directory needs write permission on it, so the rights are restored
  // before TearDown removes the tree. Under root the directory was never made, hence the test for
  // it.
  if (fs::exists(locked)) fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace
