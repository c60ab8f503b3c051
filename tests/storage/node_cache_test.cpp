// The node cache's size and its invalidation: a cache that holds the whole tree answers from
// memory, a change counter that moves drops one file's nodes and no other's, and the size
// setting is read and kept within its bounds.
#include <stdlib.h>

#include "platform/dosfile.h"
#include "storage/state_check.h"
#include "tests/support/btree_fixture.h"

namespace {

using btree_test::BtreeTest;
using btree_test::fatal_of;

constexpr int kKeyLen = 8;
constexpr int kKeys = 400;

std::string key_of(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%07d", (i * 7919) % kKeys);
  return buf;
}

class NodeCacheTest : public BtreeTest {
 protected:
  // An index of kKeys keys, written out and opened again with nothing cached.
  void make(dbs::IxIndex& icb, const std::string& name) {
    create(icb, name, kKeyLen, 0);
    for (int i = 0; i < kKeys; ++i) ASSERT_EQ(insert(icb, key_of(i), i), 1);
    ASSERT_EQ(dbs::ix_close(icb), 1);
    open(icb, name, kKeyLen);
  }

  // Every key looked up under one shared lock: 0 when all are found where they were put,
  // the fatal number when a read fails, -1 when a key is missing.
  static int find_all(dbs::IxIndex& icb) {
    int missing = 0;
    const int fatal = fatal_of([&] {
      dbs::ix_begin(icb, false);
      for (int i = 0; i < kKeys; ++i) {
        int32_t pos = -1;
        if (dbs::ix_find(icb, pos, key_of(i).c_str()) != 1 || pos != i) missing = -1;
      }
      dbs::ix_end(icb);
    });
    if (fatal != 0) dbs::ix_abort(icb);
    return fatal != 0 ? fatal : missing;
  }

  // Another program's bytes over a file: every node block unreadable (a count of 0xFFFF),
  // and, when `raise_counter`, block 0's change counter moved as a change would move it.
  void spoil(const std::string& name, bool raise_counter) {
    const int size = dbs::ix_node_size(kKeyLen);
    const int64_t length = static_cast<int64_t>(file_bytes(name).size());
    int h = plat::dos_open(path(name), plat::OpenMode::ReadWrite);
    ASSERT_GE(h, 0);
    std::vector<uint8_t> junk(static_cast<size_t>(length - size), 0xFF);
    ASSERT_EQ(plat::dos_write_at(h, size, junk.data(), junk.size()),
              static_cast<long>(junk.size()));
    if (raise_counter) {
      const uint8_t counter[4] = {0x39, 0x30, 0, 0};
      ASSERT_EQ(plat::dos_write_at(h, dbs::kIxHdrCounter, counter, 4), 4);
    }
    plat::dos_close(h);
  }
};

TEST_F(NodeCacheTest, AWholeTreeIsAnsweredFromTheCacheUntilItsCounterMoves) {
  struct Case {
    int slots;
    int after_spoil;  // what find_all ends with once the node blocks on disk are spoiled
  };
  const Case cases[] = {
      {dbs::kIxMinCacheSlots, dbs::kFatalDamagedNode},  // the tree does not fit: read again
      {dbs::kIxDefaultCacheSlots, 0},                   // the tree fits: nothing read again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.slots) + " slots");
    dbs::cache_init(c.slots);
    make(ix, "A.ISI");
    make(other, "B.ISI");
    ASSERT_GT(ix.block_count, dbs::kIxMinCacheSlots + 1);
    ASSERT_EQ(find_all(ix), 0);
    ASSERT_EQ(find_all(other), 0);
    spoil("A.ISI", false);
    spoil("B.ISI", false);
    EXPECT_EQ(find_all(ix), c.after_spoil);
    EXPECT_EQ(find_all(other), c.after_spoil);
    const char* why = "";
    EXPECT_TRUE(dbs::cache_state_ok(&why)) << why;
    if (c.after_spoil == 0) {
      // A's counter moves: all of A's nodes go, B's stay.
      spoil("A.ISI", true);
      EXPECT_EQ(find_all(ix), dbs::kFatalDamagedNode);
      EXPECT_EQ(find_all(other), 0);
      EXPECT_EQ(dbs::cache_first_slot(ix), -1);
      EXPECT_TRUE(dbs::cache_state_ok(&why)) << why;
    }
    dbs::ix_close(ix);
    dbs::ix_close(other);
    EXPECT_EQ(dbs::cache_first_slot(other), -1);
    EXPECT_TRUE(dbs::cache_state_ok(&why)) << why;
  }
}

TEST_F(NodeCacheTest, TheSizeSettingIsReadAndBounded) {
  struct Case {
    const char* setting;  // nullptr = unset
    int slots;
  };
  const Case cases[] = {
      {nullptr, dbs::kIxDefaultCacheSlots},
      {"100", 100},
      {"5", dbs::kIxMinCacheSlots},
      {"-3", dbs::kIxMinCacheSlots},
      {"lots", dbs::kIxDefaultCacheSlots},
      {"64k", dbs::kIxDefaultCacheSlots},
      {"", dbs::kIxDefaultCacheSlots},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
    if (c.setting == nullptr) {
      unsetenv("DBSUITE_NODE_CACHE");
    } else {
      setenv("DBSUITE_NODE_CACHE", c.setting, 1);
    }
    dbs::cache_init();
    EXPECT_EQ(dbs::cache_slot_count(), c.slots);
    EXPECT_TRUE(dbs::cache_state_ok());
  }
  unsetenv("DBSUITE_NODE_CACHE");
  dbs::cache_init();
}

}  // namespace
