// The bottom-up builder against the tree that inserts make of the same entries: the same
// entries in the same order, a tree the checker accepts, and a tree the ordinary operations
// go on working with.
#include <algorithm>
#include <random>
#include <vector>

#include "storage/bulk_build.h"
#include "tests/support/btree_fixture.h"

namespace {

using btree_test::BtreeTest;

class BulkBuildTest : public BtreeTest {
 protected:
  // Key i of a set: i in base 94 over the printable characters, so that the byte order is
  // the numeric order; keylen bytes, the leading digits kept.
  static std::string key_of(int64_t i, int keylen) {
    std::string k(static_cast<size_t>(keylen), '!');
    for (int d = keylen - 1; d >= 0 && i > 0; --d, i /= 94) {
      k[static_cast<size_t>(d)] = static_cast<char>('!' + i % 94);
    }
    return k;
  }

  // Builds `count` entries bottom-up into "bulk" and by inserts in a shuffled order into
  // "ins"; both are closed afterwards.
  void build_both(int keylen, int64_t count, int dup) {
    std::vector<char> keys;
    std::vector<int32_t> pos;
    for (int64_t i = 0; i < count; ++i) {
      // With duplicates every key comes twice, told apart by the position.
      const std::string k = key_of(dup ? i / 2 : i, keylen);
      keys.insert(keys.end(), k.begin(), k.end());
      pos.push_back(static_cast<int32_t>(100 + 7 * i));
    }
    create(ix, "bulk", keylen, dup);
    ASSERT_EQ(dbs::ix_bulk_build(ix, keys.data(), pos.data(), count), 1);
    ASSERT_EQ(dbs::ix_close(ix), 1);

    std::vector<int64_t> order(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(count)));
    create(other, "ins", keylen, dup);
    for (int64_t i : order) {
      std::string k(keys.data() + i * keylen, static_cast<size_t>(keylen));
      ASSERT_EQ(insert(other, k, pos[static_cast<size_t>(i)]), 1);
    }
    ASSERT_EQ(dbs::ix_close(other), 1);
  }

  std::vector<dbs::IndexEntry> listed(const std::string& name, int keylen) {
    std::vector<dbs::IndexEntry> entries;
    std::string report;
    EXPECT_TRUE(dbs::list_index(path(name).c_str(), keylen, entries, report)) << report;
    return entries;
  }
};

// Counts around the sizes where a level gains a node or the tree a level: 16 entries fill a
// root, 17 x 17 - 1 two levels of full nodes; one key byte and the longest key; unique and
// duplicate indexes.
TEST_F(BulkBuildTest, BuiltTreeHoldsTheEntriesAnInsertedTreeHoldsAndPassesTheCheck) {
  struct Case {
    int keylen;
    int64_t count;
    int dup;
  } cases[] = {
      {1, 1, 0},   {1, 8, 0},    {1, 16, 0},   {1, 17, 0},   {1, 18, 0},    {1, 33, 0},
      {1, 34, 0},  {1, 93, 0},   {2, 288, 0},  {2, 289, 0},  {2, 290, 0},   {2, 305, 0},
      {6, 4912, 0}, {6, 4913, 0}, {6, 4914, 0}, {6, 5200, 0}, {49, 300, 0},  {49, 17, 0},
      {8, 2, 1},   {8, 34, 1},   {8, 578, 1},  {16, 100000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("keylen " + std::to_string(c.keylen) + ", " + std::to_string(c.count) +
                 " entries" + (c.dup ? ", duplicates" : ""));
    dbs::cache_init();
    build_both(c.keylen, c.count, c.dup);
    const auto bulk = listed("bulk", c.keylen);
    const auto ins = listed("ins", c.keylen);
    ASSERT_EQ(bulk.size(), static_cast<size_t>(c.count));
    ASSERT_EQ(bulk.size(), ins.size());
    for (size_t i = 0; i < bulk.size(); ++i) {
      ASSERT_EQ(bulk[i].key, ins[i].key) << "entry " << i;
      ASSERT_EQ(bulk[i].recpos, ins[i].recpos) << "entry " << i;
    }
    // At the format's fill: no more nodes than the entries need at 16 apiece, give or take
    // the last two of each level.
    const dbs::IndexCheck built = dbs::check_index_file(path("bulk").c_str(), c.keylen, false);
    const dbs::IndexCheck inserted = dbs::check_index_file(path("ins").c_str(), c.keylen, false);
    EXPECT_LE(built.nodes, inserted.nodes);
    EXPECT_EQ(built.blocks, built.nodes + 1);
    EXPECT_LE(built.nodes * 16, c.count + 2 * 16 * built.depth);
  }
}

// A built tree is an ordinary tree: inserts, deletes and steps work on it and leave it sound.
TEST_F(BulkBuildTest, BuiltTreeTakesInsertsAndDeletesAfterwards) {
  constexpr int kKey = 6;
  build_both(kKey, 2000, 0);
  open(ix, "bulk", kKey);
  for (int64_t i = 0; i < 2000; i += 3) {
    int32_t pos = 0;
    ASSERT_EQ(remove(ix, key_of(i, kKey), pos), 1) << i;
    EXPECT_EQ(pos, 100 + 7 * i);
  }
  for (int64_t i = 2000; i < 2300; ++i) ASSERT_EQ(insert(ix, key_of(i, kKey), 1), 1);
  check_on_disk(ix, "bulk", kKey);
  EXPECT_EQ(listed("bulk", kKey).size(), 2000u - 667u + 300u);
}

// Entries out of order, or a key twice in a unique index, are refused before anything is
// written; so is a build into an index that holds a tree.
TEST_F(BulkBuildTest, RefusesEntriesOutOfOrderAndAnIndexThatHoldsATree) {
  const char keys[] = "AABBBBCC";  // keylen 2: AA BB BB CC
  const int32_t pos[] = {1, 2, 3, 4};
  const char swapped[] = "BBAA";
  struct Case {
    const char* keys;
    int64_t count;
    int dup;
    int ok;
  } cases[] = {
      {keys, 4, 0, 0},     // BB twice, unique
      {keys, 4, 1, 1},     // BB twice, positions ascending
      {swapped, 2, 1, 0},  // out of order
  };
  for (const Case& c : cases) {
    create(ix, "f", 2, c.dup);
    EXPECT_EQ(dbs::ix_bulk_build(ix, c.keys, pos, c.count), c.ok) << c.keys << " " << c.dup;
    ASSERT_EQ(dbs::ix_close(ix), 1);
    EXPECT_EQ(file_bytes("f").size(), static_cast<size_t>(dbs::ix_node_size(2)) *
                                          (c.ok ? 2 : 1));
  }
  create(ix, "f", 2, 0);
  ASSERT_EQ(insert(ix, "ZZ", 9), 1);
  EXPECT_EQ(dbs::ix_bulk_build(ix, keys, pos, 1), 0);
}

}  // namespace
