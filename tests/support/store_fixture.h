// Shared fixture of the format-store tests: a fresh temporary directory holding one empty file
// pair CODE.TXT / CODE.ISI of the store's record and key length, registered as file_, on a
// clean file layer and call block. data_bytes() closes the pair and gives the data file's
// bytes, so a test can compare what the store wrote byte for byte.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dosfile.h"
#include "storage/btree.h"
#include "storage/ixfile.h"
#include "sysfiles/call_block.h"

namespace dbs {

class EmptyStoreTest : public ::testing::Test {
 protected:
  EmptyStoreTest(const char* code, int record_length, int key_length)
      : code_(code), record_length_(record_length), key_length_(key_length) {}

  void SetUp() override {
    ixfile_reset();
    reset_call_block();
    char tmpl[] = "/tmp/dbs_store_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    base_ = dir_ + "/" + code_;
    IxIndex icb;
    ix_create(icb, (base_ + ".ISI").c_str(), key_length_, 0);
    ASSERT_EQ(ix_ok, 1);
    ix_close(icb);
    plat::dos_close(plat::dos_create(base_ + ".TXT"));
    ASSERT_EQ(register_indexed(file_, base_, record_length_, key_length_, "TXT", "ISI"), 0);
  }
  void TearDown() override {
    ixfile_reset();
    std::filesystem::remove_all(dir_);
  }

  std::string data_bytes() {
    close_indexed(file_);
    std::ifstream in(base_ + ".TXT", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_, base_;
  IxFile file_;

 private:
  std::string code_;
  int record_length_;
  int key_length_;
};

}  // namespace dbs
