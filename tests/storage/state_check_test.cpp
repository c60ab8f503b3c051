// The in-memory state checkers: sound after real operations, and each rule they state caught
// when the index or the cache is broken by hand.
#include "storage/state_check.h"

#include <functional>

#include "tests/support/btree_fixture.h"

namespace {

using btree_test::BtreeTest;

class StateCheckTest : public BtreeTest {
 protected:
  // Forty keys make a root over leaves; a find leaves the cursor two levels deep. The cache
  // then holds the root and the leaf of the find among other nodes of the tree.
  void SetUp() override {
    BtreeTest::SetUp();
    create(ix, "S.ISI", 4, 0);
    for (int k = 0; k < 40; ++k) ASSERT_EQ(insert(ix, "K" + std::to_string(100 + k), k), 1);
    int32_t pos = 0;
    ASSERT_EQ(dbs::ix_find(ix, pos, "K120"), 1);
    ASSERT_EQ(ix.cursor_depth, 1);
  }

  // The first two slots that hold nodes of ix.
  void owned_slots(int& a, int& b) {
    a = b = -1;
    for (size_t s = 0; s < dbs::node_cache.slots.size(); ++s) {
      if (dbs::node_cache.slots[s].owner != &ix) continue;
      (a < 0 ? a : b) = static_cast<int>(s);
      if (b >= 0) return;
    }
  }
};

TEST_F(StateCheckTest, SoundAfterOperationsAndEachBrokenRuleIsCaught) {
  const char* why = "";
  ASSERT_TRUE(dbs::ix_state_ok(ix, &why)) << why;
  ASSERT_TRUE(dbs::cache_state_ok(&why)) << why;
  ASSERT_TRUE(dbs::ix_state_ok(other, &why)) << why;  // never opened

  int a = -1, b = -1;
  owned_slots(a, b);
  ASSERT_GE(b, 0);
  const int32_t leaf = ix.cursor_path[1].node;
  struct Case {
    const char* name;
    std::function<void()> breaks;
    bool index_sound;  // what ix_state_ok(ix) says afterwards
    bool cache_sound;  // what cache_state_ok() says afterwards
  };
  const std::vector<Case> cases = {
      {"negative lock depth", [&] { ix.lock_depth = -1; }, false, true},
      {"exclusive without a lock", [&] { ix.lock_exclusive = true; }, false, true},
      {"cursor deeper than the path", [&] { ix.cursor_depth = dbs::kIxPathCapacity; }, false,
       true},
      {"cursor level off a block boundary", [&] { ix.cursor_path[1].node = leaf + 1; }, false,
       true},
      {"cursor level past the file",
       [&] { ix.cursor_path[1].node = ix.block_count * ix.block_size; }, false, true},
      {"cursor entry past the node", [&] { ix.cursor_path[1].entry = dbs::kIxMaxEntries; },
       false, true},
      {"current path not from the root", [&] { ix.cursor_path[0].node = leaf; }, false, true},
      // After a change the path is rebuilt before its next use: it may start anywhere.
      {"stale path not from the root",
       [&] {
         ix.cursor_path[0].node = leaf;
         ix.cursor_stale = true;
       },
       true, true},
      {"position in an empty tree", [&] { ix.root = 0; }, false, true},
      {"closed index with a position",
       [&] {
         ix.handle = 0;
         ix.cursor_depth = 0;
       },
       false, true},
      {"use order skipping a slot",
       [&] {
         dbs::CacheSlot& first = dbs::node_cache.slots[dbs::node_cache.oldest];
         first.newer = dbs::node_cache.slots[first.newer].newer;
       },
       true, false},
      {"use order one way only",
       [&] { dbs::node_cache.slots[dbs::node_cache.newest].older = -1; }, true, false},
      {"free slot left in its hash bucket",
       [&] { dbs::node_cache.slots[a].owner = nullptr; }, true, false},
      {"hash chain that loops",
       [&] { dbs::node_cache.slots[a].chain = a; }, true, false},
      {"freed slot not dirty",
       [&] {
         dbs::node_cache.slots[a].freed = true;
         dbs::node_cache.slots[a].dirty = false;
       },
       true, false},
      {"dirty slot without an owner",
       [&] {
         dbs::node_cache.slots[a].owner = nullptr;
         dbs::node_cache.slots[a].dirty = true;
       },
       true, false},
      {"two slots for one block",
       [&] { dbs::node_cache.slots[b].offset = dbs::node_cache.slots[a].offset; }, true, false},
      {"slot past its index's blocks",
       [&] { dbs::node_cache.slots[a].offset = ix.block_count * ix.block_size; }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const dbs::IxIndex saved_index = ix;
    const dbs::NodeCache saved_cache = dbs::node_cache;
    c.breaks();
    EXPECT_EQ(dbs::ix_state_ok(ix), c.index_sound);
    EXPECT_EQ(dbs::cache_state_ok(), c.cache_sound);
    ix = saved_index;
    dbs::node_cache = saved_cache;
  }

  // A closed index still named by a cache slot.
  ASSERT_EQ(dbs::ix_close(ix), 1);
  ASSERT_TRUE(dbs::ix_state_ok(ix, &why)) << why;
  dbs::node_cache.slots[0].owner = &ix;
  EXPECT_FALSE(dbs::ix_state_ok(ix, &why));
  EXPECT_STREQ(why, "a closed index owns a cache slot");
  dbs::cache_init();
}

}  // namespace
