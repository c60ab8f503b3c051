// Shared helpers of the index tests: a temporary directory, a reset cache and virtual clock,
// raw access to blocks on disk, and a text picture of a tree.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/btree_internal.h"
#include "storage/fatal.h"
#include "storage/index_check.h"
#include "platform/clock.h"
#include "platform/dosfile.h"

namespace btree_test {

// The bytes, lowest first, are joined as unsigned values because shifting a high top byte could
// overflow a signed int; FF FF FF FF gives -1. The caller must make sure that at + 3 lies inside
// b.
inline int32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
                              (static_cast<uint32_t>(b[at + 2]) << 16) |
                              (static_cast<uint32_t>(b[at + 3]) << 24));
}
inline int le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

// Gives each test its own directory, an initialised node cache and a fixed start time, so that
// neither files nor cached nodes pass from one test to the next.
class BtreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dbs_btree_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    dbs::cache_init();
    plat::fail_write_after(0);
    plat::DosDateTime start;
    ASSERT_TRUE(plat::parse_clock_setting("2026-01-05T09:07:00", start));
    plat::clock_set_virtual(start);
  }

  void TearDown() override {
    plat::fail_write_after(0);
    for (dbs::IxIndex* icb : {&ix, &other}) {
      // A handle of 0 marks an index that is not open. A test may leave an index in a state where
      // closing it raises RestartSignal; catching it lets the other index be closed and the
      // directory be removed.
      if (icb->handle != 0) {
        try {
          dbs::ix_close(*icb);
        } catch (const dbs::RestartSignal&) {
        }
      }
    }
    dbs::cache_init();
    std::filesystem::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // A failed ASSERT leaves only this helper, not the calling test, which runs on with an index
  // that was not created.
  void create(dbs::IxIndex& icb, const std::string& name, int keylen, int dup) {
    ASSERT_EQ(dbs::ix_create(icb, path(name).c_str(), keylen, dup), 1);
  }
  void open(dbs::IxIndex& icb, const std::string& name, int keylen) {
    ASSERT_EQ(dbs::ix_open(icb, path(name).c_str(), keylen), 1);
  }

  // Keys are cut to 63 characters by buf; the result of ix_insert goes back unchanged for the test
  // to judge.
  static int insert(dbs::IxIndex& icb, const std::string& key, int32_t pos) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", key.c_str());
    return dbs::ix_insert(icb, pos, buf);
  }
  static int remove(dbs::IxIndex& icb, const std::string& key, int32_t& pos) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", key.c_str());
    return dbs::ix_delete(icb, pos, buf);
  }

  std::vector<uint8_t> file_bytes(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void write_bytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Returns one node's bytes straight from the file, not from the cache. A negative offset or a
  // node that would run past the end gives an empty vector, so check for that before le16 or le32
  // reads from it.
  std::vector<uint8_t> block(const std::string& name, int keylen, int32_t offset) const {
    std::vector<uint8_t> all = file_bytes(name);
    size_t size = static_cast<size_t>(dbs::ix_node_size(keylen));
    if (offset < 0 || all.size() < static_cast<size_t>(offset) + size) return {};
    return std::vector<uint8_t>(all.begin() + offset, all.begin() + offset + static_cast<long>(size));
  }

  // The tree read through the cache, one level per "/"-separated group, nodes separated by
  // "|", keys by blanks (trailing blanks of keys dropped).
  static std::string picture(dbs::IxIndex& icb) {
    // Walks the tree breadth first, with level holding the block offsets of one depth from left to
    // right. A root holding M above the leaves A and T gives "M / A | T"; an index with root 0
    // gives an empty string.
    std::string out;
    std::vector<int32_t> level;
    if (icb.root != 0) level.push_back(icb.root);
    while (!level.empty()) {
      std::vector<int32_t> next;
      for (size_t i = 0; i < level.size(); ++i) {
        dbs::IxNode n = *dbs::cache_get_node(icb, level[i]);
        if (i > 0) out += " | ";
        // A node's subtrees are its leftmost child and then the child behind each key, so pushing
        // them in this order keeps the next level sorted as the keys are. Leaves push nothing,
        // which ends the walk.
        if (n.leftmost != 0) next.push_back(n.leftmost);
        for (int e = 0; e < n.count; ++e) {
          std::string k(n.entries[e].key);
          while (!k.empty() && k.back() == ' ') k.pop_back();
          out += (e > 0 ? " " : "") + k;
          if (n.entries[e].child != 0) next.push_back(n.entries[e].child);
        }
      }
      level = next;
      if (!level.empty()) out += " / ";
    }
    return out;
  }

  // Closes icb, checks the file, and reopens it.
  void check_on_disk(dbs::IxIndex& icb, const std::string& name, int keylen) {
    // The close comes first because check_index reads the file by its path and not through icb.
    // EXPECT_TRUE lets a failed check go on to the reopen, so the test still has an open index.
    ASSERT_EQ(dbs::ix_close(icb), 1);
    std::string report;
    EXPECT_TRUE(dbs::check_index(path(name).c_str(), keylen, report)) << report;
    open(icb, name, keylen);
  }

  std::string dir_;
  // The indexes of a test; TearDown closes whichever is still open.
  dbs::IxIndex ix;
  dbs::IxIndex other;
};

// Runs f and returns the fatal number it ended with, or 0 when it returned.
template <typename F>
int fatal_of(F f) {
  try {
    f();
  } catch (const dbs::RestartSignal& s) {
    // Only RestartSignal is turned into a number; other exceptions pass through to the test.
    return s.status;
  }
  return 0;
}

}  // namespace btree_test
