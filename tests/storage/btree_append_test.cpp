// Appends at the right edge of a tree: runs of ascending keys, each run ended by
// ix_append_finish, leave a sound tree holding every entry, its nodes nearly full.
#include <algorithm>
#include <random>
#include <vector>

#include "tests/support/btree_fixture.h"

namespace {

using btree_test::BtreeTest;

class BtreeAppendTest : public BtreeTest {
 protected:
  static std::string key_of(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "K%06d", i);
    return buf;
  }
  static int append(dbs::IxIndex& icb, const std::string& key, int32_t pos) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", key.c_str());
    dbs::ix_append_right(icb, pos, buf);
    return dbs::ix_ok;
  }
  std::vector<dbs::IndexEntry> listed(const std::string& name) {
    std::vector<dbs::IndexEntry> entries;
    std::string report;
    EXPECT_TRUE(dbs::list_index(path(name).c_str(), 7, entries, report)) << report;
    return entries;
  }
};

// Runs of 1, 7, 17 and 300 keys and one of everything, into an empty tree and after keys
// that inserts placed; counts around the sizes where the tree gains a level.
TEST_F(BtreeAppendTest, RunsOfAscendingKeysLeaveASoundNearlyFullTree) {
  struct Case {
    int before;  // keys inserted first, in random order, below the appended ones
    int count;   // keys appended
    int run;     // appends per ix_append_finish
  } cases[] = {
      {0, 1, 1},     {0, 16, 16},  {0, 17, 17},   {0, 18, 1},     {0, 290, 7},
      {0, 289, 17},  {0, 5000, 300}, {0, 4914, 4914}, {40, 300, 1}, {500, 3000, 17},
      {500, 3000, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " inserted, " + std::to_string(c.count) +
                 " appended in runs of " + std::to_string(c.run));
    dbs::cache_init();
    create(ix, "f", 7, 0);
    std::vector<int> first(static_cast<size_t>(c.before));
    for (int i = 0; i < c.before; ++i) first[static_cast<size_t>(i)] = i;
    std::shuffle(first.begin(), first.end(), std::mt19937(7));
    for (int i : first) ASSERT_EQ(insert(ix, key_of(i), i), 1);
    for (int i = 0; i < c.count; ++i) {
      ASSERT_EQ(append(ix, key_of(c.before + i), c.before + i), 1) << i;
      if ((i + 1) % c.run == 0 || i + 1 == c.count) {
        dbs::ix_append_finish(ix);
        // Sound on disk after every run, as a commit leaves it.
        check_on_disk(ix, "f", 7);
      }
    }
    ASSERT_EQ(dbs::ix_close(ix), 1);
    const auto entries = listed("f");
    ASSERT_EQ(entries.size(), static_cast<size_t>(c.before + c.count));
    for (size_t i = 0; i < entries.size(); ++i) {
      ASSERT_EQ(entries[i].key, key_of(static_cast<int>(i))) << i;
      ASSERT_EQ(entries[i].recpos, static_cast<int32_t>(i));
    }
    if (c.before == 0 && c.run >= 17) {
      // Full nodes but for the last two of each level at the end of each run.
      const dbs::IndexCheck r = dbs::check_index_file(path("f").c_str(), 7, false);
      const int runs = (c.count + c.run - 1) / c.run;
      EXPECT_LE(r.nodes * 16, c.count + 2 * 16 * r.depth * runs);
    }
  }
}

// A key that does not sort after the last entry is refused and changes nothing.
TEST_F(BtreeAppendTest, AKeyNotAboveTheLastEntryIsRefused) {
  create(ix, "f", 7, 0);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(append(ix, key_of(10 + i), i), 1);
  dbs::ix_append_finish(ix);
  for (const std::string& k : {key_of(49), key_of(3), key_of(20)}) {
    EXPECT_EQ(append(ix, k, 99), 0) << k;
  }
  ASSERT_EQ(dbs::ix_close(ix), 1);
  EXPECT_EQ(listed("f").size(), 40u);
}

}  // namespace
