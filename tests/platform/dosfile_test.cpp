#include "platform/dosfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dbs_dosfile_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_cwd_ = fs::current_path();
    plat::fail_write_after(0);
  }
  void TearDown() override {
    plat::fail_write_after(0);
    fs::current_path(old_cwd_);
    ::unsetenv("DBSUITE_DRIVE_C");
    ::unsetenv("DBSUITE_DRIVE_E");
    fs::remove_all(dir_);
  }
  void touch(const std::string& rel, const std::string& text = "") {
    fs::create_directories(fs::path(dir_ + "/" + rel).parent_path());
    std::ofstream(dir_ + "/" + rel, std::ios::binary) << text;
  }
  std::string slurp(const std::string& rel) {
    std::ifstream in(dir_ + "/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
  fs::path old_cwd_;
};

// "@" in a case stands for the temporary directory.
std::string expand(const std::string& s, const std::string& dir) {
  std::string out;
  for (char c : s) {
    if (c == '@') out += dir;
    else out += c;
  }
  return out;
}

TEST_F(DosFileTest, HostPathMapsDrivesSeparatorsAndCase) {
  touch("Sys/A06B.TXT");
  touch("Sys/A06B.ISI");
  touch("DATA/Cust.txt");
  touch("dup/BOTH");
  touch("dup/Both");
  ::setenv("DBSUITE_DRIVE_C", dir_.c_str(), 1);
  ::setenv("DBSUITE_DRIVE_E", "", 1);
  fs::current_path(dir_);

  struct Case {
    const char* dos;
    const char* host;
  };
  const Case cases[] = {
      // Drive set: either case of the letter uses DBSUITE_DRIVE_C.
      {"C:\\SYS\\A06B.TXT", "@/Sys/A06B.TXT"},
      {"c:\\sys\\a06b.isi", "@/Sys/A06B.ISI"},
      {"C:SYS\\A06B.TXT", "@/Sys/A06B.TXT"},
      {"C:\\data\\CUST.TXT", "@/DATA/Cust.txt"},
      // A new file in an existing directory keeps its name as written.
      {"C:\\SYS\\P1.PRT", "@/Sys/P1.PRT"},
      // A component that matches nothing: it and the rest stay as written.
      {"C:\\NOPE\\sys\\A06B.TXT", "@/NOPE/sys/A06B.TXT"},
      // Drive unset or empty: relative to the current directory.
      {"D:\\SYS\\A06B.TXT", "Sys/A06B.TXT"},
      {"e:sys\\a06b.txt", "Sys/A06B.TXT"},
      // No drive: relative and absolute paths, mixed separators.
      {"SYS\\A06B.TXT", "Sys/A06B.TXT"},
      {"@\\sys/a06b.txt", "@/Sys/A06B.TXT"},
      {"sys\\", "Sys/"},
      // An exact name wins; otherwise the byte-wise least of several case-blind matches.
      {"dup\\Both", "dup/Both"},
      {"dup\\BOTH", "dup/BOTH"},
      {"dup\\both", "dup/BOTH"},
  };
  for (const Case& c : cases) {
    std::string dos = expand(c.dos, dir_);
    EXPECT_EQ(plat::host_path(dos), expand(c.host, dir_)) << "dos path " << dos;
  }
}

TEST_F(DosFileTest, ReadWriteSeekAndPositionedTransfers) {
  fs::current_path(dir_);
  int h = plat::dos_create("DATA.TXT");
  ASSERT_GE(h, 0);
  EXPECT_EQ(plat::dos_write(h, "HELLO WORLD", 11), 11);
  EXPECT_EQ(plat::dos_file_size(h), 11);
  EXPECT_EQ(plat::dos_seek(h, 6, 0), 6);

  // Positioned transfers leave the handle's position alone.
  char buf[16] = {};
  EXPECT_EQ(plat::dos_read_at(h, 0, buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "HELLO");
  EXPECT_EQ(plat::dos_write_at(h, 0, "J", 1), 1);
  EXPECT_EQ(plat::dos_read(h, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "WORLD");

  EXPECT_EQ(plat::dos_seek(h, -5, 2), 6);
  EXPECT_EQ(plat::dos_seek(h, 2, 1), 8);
  EXPECT_EQ(plat::dos_seek(h, 0, 3), -1);
  EXPECT_EQ(plat::dos_read_at(h, 100, buf, 4), 0);  // past the end: nothing, no error
  EXPECT_EQ(plat::dos_truncate(h, 4), 0);
  EXPECT_EQ(plat::dos_file_size(h), 4);
  EXPECT_EQ(plat::dos_close(h), 0);
  EXPECT_EQ(slurp("DATA.TXT"), "JELL");

  // Opened read-only: writing fails; a missing file cannot be opened.
  h = plat::dos_open("data.txt", plat::OpenMode::Read);
  ASSERT_GE(h, 0);
  EXPECT_EQ(plat::dos_write(h, "X", 1), -1);
  plat::dos_close(h);
  errno = 0;
  EXPECT_EQ(plat::dos_open("MISSING.TXT", plat::OpenMode::ReadWrite), -1);
  EXPECT_EQ(errno, ENOENT);
  // A directory is no file, even read-only.
  fs::create_directory(dir_ + "/SUB");
  EXPECT_EQ(plat::dos_open("sub", plat::OpenMode::Read), -1);
  EXPECT_EQ(errno, EISDIR);
}

TEST_F(DosFileTest, AppendStartsAtEndAndAlwaysWritesThere) {
  touch("P1.PRT", "OLD\n");
  fs::current_path(dir_);
  int h = plat::dos_open_append("p1.prt");
  ASSERT_GE(h, 0);
  EXPECT_EQ(plat::dos_seek(h, 0, 1), 4);
  EXPECT_EQ(plat::dos_seek(h, 0, 0), 0);
  EXPECT_EQ(plat::dos_write(h, "NEW\n", 4), 4);
  plat::dos_close(h);
  EXPECT_EQ(slurp("P1.PRT"), "OLD\nNEW\n");

  h = plat::dos_open_append("M1.PRT");  // created when missing, with its name as written
  ASSERT_GE(h, 0);
  plat::dos_close(h);
  EXPECT_TRUE(fs::exists(dir_ + "/M1.PRT"));
}

TEST_F(DosFileTest, DeleteRenameExists) {
  touch("OLD.TXT", "A");
  touch("TAKEN.TXT", "B");
  fs::current_path(dir_);
  EXPECT_TRUE(plat::dos_exists("old.txt"));
  EXPECT_EQ(plat::dos_rename("old.txt", "NEW.TXT"), 0);
  EXPECT_FALSE(plat::dos_exists("OLD.TXT"));
  EXPECT_EQ(slurp("NEW.TXT"), "A");

  // An existing target is never replaced.
  errno = 0;
  EXPECT_EQ(plat::dos_rename("NEW.TXT", "taken.txt"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(slurp("NEW.TXT"), "A");
  EXPECT_EQ(slurp("TAKEN.TXT"), "B");

  EXPECT_EQ(plat::dos_delete("new.txt"), 0);
  EXPECT_FALSE(plat::dos_exists("NEW.TXT"));
  EXPECT_EQ(plat::dos_delete("NEW.TXT"), -1);
  EXPECT_EQ(plat::dos_rename("NOTHERE.TXT", "X.TXT"), -1);
}

TEST_F(DosFileTest, InjectedWriteFaultHitsOnlyTheNthWrite) {
  fs::current_path(dir_);
  int h = plat::dos_create("F.TXT");
  ASSERT_GE(h, 0);
  plat::fail_write_after(3);
  EXPECT_EQ(plat::dos_write(h, "1", 1), 1);
  EXPECT_EQ(plat::dos_write_at(h, 1, "2", 1), 1);
  errno = 0;
  EXPECT_EQ(plat::dos_write_at(h, 2, "3", 1), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(plat::dos_write_at(h, 2, "4", 1), 1);

  plat::fail_write_after(1);
  plat::fail_write_after(0);  // switched off before it fires
  EXPECT_EQ(plat::dos_write_at(h, 3, "5", 1), 1);
  plat::dos_close(h);
  EXPECT_EQ(slurp("F.TXT"), "1245");
}

// A store through a mapping for writing is a write: every program reading the file sees it
// at once, an armed fault fails it as it fails a write (a short one stores the first half),
// and a store that reaches a page past the file's end is caught, not the program's end.
TEST_F(DosFileTest, StoreIntoAMappingIsAWriteAndFailsAsOne) {
  fs::current_path(dir_);
  const long page = ::sysconf(_SC_PAGESIZE);
  int h = plat::dos_create("F.TXT");
  ASSERT_GE(h, 0);
  ASSERT_EQ(plat::dos_write_at(h, 0, std::string(static_cast<size_t>(page), '.').data(),
                               static_cast<size_t>(page)),
            page);
  const size_t length = 4 * static_cast<size_t>(page);
  const void* reservation = plat::dos_reserve(length);
  ASSERT_NE(reservation, nullptr);
  ASSERT_TRUE(plat::dos_map_shared_into(h, reservation, length));
  char* map = static_cast<char*>(const_cast<void*>(reservation));
  struct Case {
    plat::FaultKind fault;
    bool armed;
    long returned;
    const char* file;  // the first 8 bytes afterwards
  };
  const Case cases[] = {
      {plat::FaultKind::Eio, false, 8, "ABCDEFGH"},
      {plat::FaultKind::Short, true, 4, "ABCD...."},
      {plat::FaultKind::Enospc, true, 0, "........"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(plat::dos_write_at(h, 0, "........", 8), 8);
    if (c.armed) plat::fail_call_after(plat::FaultOp::Write, 1, c.fault);
    errno = 0;
    EXPECT_EQ(plat::dos_store_into_mapped(map, "ABCDEFGH", 8, 2), c.returned);
    if (c.armed) {
      EXPECT_EQ(errno, ENOSPC);
    }
    plat::clear_faults();
    char buf[8];
    ASSERT_EQ(plat::dos_read_at(h, 0, buf, 8), 8);
    EXPECT_EQ(std::string(buf, 8), c.file);
  }
  errno = 0;
  EXPECT_EQ(plat::dos_store_into_mapped(map + 2 * page, "X", 1, 0), -1);
  EXPECT_EQ(errno, EFAULT);
  EXPECT_EQ(plat::dos_file_size(h), page);
  plat::dos_unmap(map, length);
  plat::dos_close(h);
}

TEST_F(DosFileTest, HandlesAreCountedAndCloseOnExec) {
  fs::current_path(dir_);
  int before = plat::dos_open_handles();
  int a = plat::dos_create("A.TXT");
  int b = plat::dos_open("A.TXT", plat::OpenMode::ReadWrite);
  int c = plat::dos_open_append("B.TXT");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  EXPECT_EQ(plat::dos_open_handles(), before + 3);
  EXPECT_TRUE(::fcntl(a, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(plat::dos_open("NONE.TXT", plat::OpenMode::Read), -1);
  EXPECT_EQ(plat::dos_open_handles(), before + 3);
  plat::dos_close(a);
  plat::dos_close(b);
  plat::dos_close(c);
  EXPECT_EQ(plat::dos_open_handles(), before);
}

}  // namespace
