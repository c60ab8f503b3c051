// Shared fixture of the indexed-file tests: a fresh temporary directory, a clean file layer
// and helpers to lay out file pairs and look at their bytes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "storage/btree.h"
#include "storage/fatal.h"
#include "storage/ixfile.h"
#include "platform/dosfile.h"

namespace dbs {

// A record of 20 characters: prefix (6), key (5), a field of a skipped kind, data (9).
struct TestRecord {
  static constexpr int kLength = 20;
  static constexpr int kKeyLength = 5;
  char prefix[7] = "Y  0  ";
  char key[6] = "     ";
  char note[4] = "xyz";  // kind 'P': never stored
  char data[10] = "         ";
  FieldDesc list[5];

  TestRecord()
      : list{{prefix, 6, 'I'}, {key, 5, 'K'}, {note, 3, 'P'}, {data, 9, 'd'}, {nullptr, 0, 0}} {}
  TestRecord(const char* k, const char* d) : TestRecord() { set(k, d); }
  void set(const char* k, const char* d) {
    std::snprintf(key, sizeof key, "%-5.5s", k);
    std::snprintf(data, sizeof data, "%-9.9s", d);
  }
  // The stored bytes of this record with CR LF.
  std::string bytes() const { return std::string(prefix) + key + data + "\r\n"; }
};

// Runs fn and returns the fatal number it ended with, or -1 when it returned.
template <typename Fn>
int fatal_of(Fn&& fn) {
  try {
    fn();
  } catch (const RestartSignal& s) {
    return s.status;
  }
  return -1;
}

class IxFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ixfile_reset();
    plat::fail_write_after(0);
    char tmpl[] = "/tmp/ixfile_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    plat::fail_write_after(0);
    ixfile_reset();
    std::filesystem::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // An empty index (name.ISI) and a data file (name.TXT) with the given bytes.
  void make_pair(const std::string& name, int keylen, int dupflag = 0,
                 const std::string& data = "") {
    IxIndex icb;
    std::string ipath = path(name) + ".ISI";
    ix_create(icb, ipath.c_str(), keylen, dupflag);
    ASSERT_EQ(ix_ok, 1);
    ix_close(icb);
    write_file(name + ".TXT", data);
  }

  void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  std::string read_file(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Overwrites bytes of a file in place.
  void patch_file(const std::string& name, long offset, const std::string& bytes) {
    std::fstream f(path(name), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(offset);
    f << bytes;
  }

  static std::string blank_record(int reclen) { return std::string(reclen, '\0') + "\r\n"; }

  std::string dir_;
};

}  // namespace dbs
