// The index file on disk: the header block, node blocks after splits, what ix_close writes,
// and when the node cache writes changed nodes back.
#include <algorithm>

#include "tests/support/btree_fixture.h"

namespace {

using btree_test::BtreeTest;
using btree_test::le16;
using btree_test::le32;

std::string key3(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return buf;
}

TEST_F(BtreeTest, CreateWritesTheHeaderBlock) {
  struct Case {
    const char* file;
    int keylen, dup;
    plat::DosDateTime now;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {"T.ISI", 8, 0, {2026, 1, 5, 1, 9, 7, 0, 0}, " 1-05-26", " 9:07:00"},
      {"U.ISI", 49, 1, {1999, 11, 30, 2, 23, 59, 58, 0}, "11-30-99", "23:59:58"},
      {"A_NAME_LONGER_THAN_THE_FIELD.ISI", 1, 1, {2000, 12, 1, 5, 0, 0, 5, 0}, "12-01-00",
       " 0:00:05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    plat::clock_set_virtual(c.now);
    create(ix, c.file, c.keylen, c.dup);
    ASSERT_EQ(dbs::ix_close(ix), 1);
    std::vector<uint8_t> b = file_bytes(c.file);
    ASSERT_EQ(b.size(), static_cast<size_t>(16 * (c.keylen + 8) + 6));
    EXPECT_EQ(le16(b, 0), c.dup);
    EXPECT_EQ(le16(b, 2), c.keylen);
    EXPECT_EQ(le32(b, 4), 0);
    std::string name = path(c.file);
    std::string stored(reinterpret_cast<const char*>(&b[8]), 31);
    if (name.size() < 31) {
      EXPECT_EQ(stored.substr(0, name.size() + 1), name + std::string(1, '\0'));
    } else {
      EXPECT_EQ(stored, name.substr(0, 31));
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[39]), 9), std::string(c.date) + '\0');
    EXPECT_EQ(b[48], ';');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[49]), 9), std::string(c.time) + '\0');
    EXPECT_TRUE(std::all_of(b.begin() + 58, b.end(), [](uint8_t x) { return x == 0; }));
  }
}

TEST_F(BtreeTest, SeventeenKeysSplitIntoARootAndTwoLeavesOfEight) {
  const int keylen = 3;
  const int size = dbs::ix_node_size(keylen);
  create(ix, "S.ISI", keylen, 0);
  for (int i = 1; i <= 16; ++i) ASSERT_EQ(insert(ix, key3(i * 10), i * 100), 1);
  EXPECT_EQ(picture(ix), "010 020 030 040 050 060 070 080 090 100 110 120 130 140 150 160");
  ASSERT_EQ(insert(ix, key3(170), 1700), 1);
  EXPECT_EQ(picture(ix),
            "090 / 010 020 030 040 050 060 070 080 | 100 110 120 130 140 150 160 170");
  ASSERT_EQ(dbs::ix_close(ix), 1);

  // Block 1 is the first leaf, block 2 the node split off it, block 3 the new root.
  std::vector<uint8_t> b = file_bytes("S.ISI");
  ASSERT_EQ(b.size(), static_cast<size_t>(4 * size));
  EXPECT_EQ(le32(b, 4), 3 * size);
  std::vector<uint8_t> root = block("S.ISI", keylen, 3 * size);
  EXPECT_EQ(le16(root, 0), 1);
  EXPECT_EQ(le32(root, 2), size);
  EXPECT_EQ(le32(root, 6), 2 * size);
  EXPECT_EQ(le32(root, 10), 900);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&root[14]), 3), "090");
  EXPECT_TRUE(std::all_of(root.begin() + 6 + (keylen + 8), root.end(), [](uint8_t x) { return x == 0; }));
  std::vector<uint8_t> right = block("S.ISI", keylen, 2 * size);
  EXPECT_EQ(le16(right, 0), 8);
  EXPECT_EQ(le32(right, 2), 0);
  for (int i = 0; i < 8; ++i) {
    size_t e = 6 + static_cast<size_t>(i) * (keylen + 8);
    EXPECT_EQ(le32(right, e), 0);
    EXPECT_EQ(le32(right, e + 4), (i + 10) * 100);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&right[e + 8]), 3), key3((i + 10) * 10));
  }
  EXPECT_TRUE(std::all_of(right.begin() + 6 + 8 * (keylen + 8), right.end(),
                          [](uint8_t x) { return x == 0; }));
}

// After a root change, ix_close writes bytes 0-7 of block 0 and nothing else of it: the
// name, date and time of creation stay, and so do bytes it has no business touching.
TEST_F(BtreeTest, CloseAfterRootChangeRewritesOnlyTheFirstEightBytes) {
  const int keylen = 3;
  const int size = dbs::ix_node_size(keylen);
  create(ix, "H.ISI", keylen, 1);
  std::vector<uint8_t> created = file_bytes("H.ISI");
  for (int i = 1; i <= 17; ++i) ASSERT_EQ(insert(ix, key3(i), i), 1);
  {
    // Another writer marks the unused part of block 0 while the index is open.
    int h = plat::dos_open(path("H.ISI"), plat::OpenMode::ReadWrite);
    ASSERT_GE(h, 0);
    std::vector<uint8_t> marks(static_cast<size_t>(size - 58), 0xAA);
    ASSERT_EQ(plat::dos_write_at(h, 58, marks.data(), marks.size()), static_cast<long>(marks.size()));
    plat::dos_close(h);
    std::fill(created.begin() + 58, created.end(), 0xAA);
  }
  plat::clock_advance(36 * 3600 * 1000);
  ASSERT_EQ(dbs::ix_close(ix), 1);
  std::vector<uint8_t> head = block("H.ISI", keylen, 0);
  ASSERT_EQ(head.size(), created.size());
  EXPECT_EQ(le16(head, 0), 1);
  EXPECT_EQ(le16(head, 2), keylen);
  EXPECT_EQ(le32(head, 4), 3 * size);
  EXPECT_TRUE(std::equal(head.begin() + 8, head.end(), created.begin() + 8));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&head[39]), 8), " 1-05-26");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&head[49]), 8), " 9:07:00");
}

// Changed nodes stay in the cache until their slot is needed for another node or their
// index is closed.
TEST_F(BtreeTest, CacheWritesBackOnEvictionAndOnClose) {
  const int keylen = 8;
  dbs::cache_init(dbs::kIxMinCacheSlots);
  const int size = dbs::ix_node_size(keylen);
  create(ix, "A.ISI", keylen, 0);
  ASSERT_EQ(insert(ix, "ONLYKEY1", 77), 1);
  EXPECT_EQ(file_bytes("A.ISI").size(), static_cast<size_t>(size)) << "written before eviction";

  // Enough inserts into another index to pass more nodes than the cache has slots.
  create(other, "B.ISI", keylen, 0);
  char key[16];
  for (int i = 0; i < 400; ++i) {
    std::snprintf(key, sizeof key, "K%07d", (i * 7919) % 400);
    ASSERT_EQ(dbs::ix_insert(other, i, key), 1);
  }
  ASSERT_GT(other.block_count, dbs::cache_slot_count() + 1);

  std::vector<uint8_t> a = block("A.ISI", keylen, size);
  ASSERT_EQ(a.size(), static_cast<size_t>(size)) << "A's node was not written on eviction";
  EXPECT_EQ(le16(a, 0), 1);
  EXPECT_EQ(le32(a, 10), 77);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[14]), 8), "ONLYKEY1");
  EXPECT_GT(file_bytes("B.ISI").size(), static_cast<size_t>(size));

  // Still open, the root offset of A is not yet in its header; ix_close puts it there.
  EXPECT_EQ(le32(file_bytes("A.ISI"), 4), 0);
  ASSERT_EQ(dbs::ix_close(ix), 1);
  EXPECT_EQ(le32(file_bytes("A.ISI"), 4), size);
  ASSERT_EQ(dbs::ix_close(other), 1);
  EXPECT_EQ(file_bytes("B.ISI").size(), static_cast<size_t>(other.block_count) * size);
  std::vector<dbs::IndexEntry> entries;
  std::string report;
  ASSERT_TRUE(dbs::list_index(path("B.ISI").c_str(), keylen, entries, report)) << report;
  ASSERT_EQ(entries.size(), 400u);
  for (int i = 0; i < 400; ++i) {
    std::snprintf(key, sizeof key, "K%07d", i);
    EXPECT_EQ(entries[static_cast<size_t>(i)].key, key);
  }
}

// The slot taken for a new node is always the least recently used one: in a cache of 20
// slots a changed node survives 19 other nodes passing through it and is written by the 20th.
TEST_F(BtreeTest, EvictionTakesTheLeastRecentlyUsedSlot) {
  const int keylen = 8;
  dbs::cache_init(dbs::kIxMinCacheSlots);
  const int size = dbs::ix_node_size(keylen);
  create(other, "B.ISI", keylen, 0);
  char key[16];
  for (int i = 0; i < 400; ++i) {
    std::snprintf(key, sizeof key, "K%07d", i);
    ASSERT_EQ(dbs::ix_insert(other, i, key), 1);
  }
  ASSERT_EQ(dbs::ix_close(other), 1);
  open(other, "B.ISI", keylen);
  ASSERT_GT(other.block_count, 22);

  create(ix, "A.ISI", keylen, 0);
  ASSERT_EQ(insert(ix, "ONLYKEY1", 77), 1);
  for (int b = 1; b <= 19; ++b) dbs::cache_get_node(other, b * size);
  // Touching a cached node again does not take a slot.
  dbs::cache_get_node(other, 1 * size);
  EXPECT_EQ(file_bytes("A.ISI").size(), static_cast<size_t>(size));
  dbs::cache_get_node(other, 20 * size);
  EXPECT_EQ(file_bytes("A.ISI").size(), static_cast<size_t>(2 * size));
}

// A failing write while closing is fatal 7, and the index is closed all the same, so the
// descriptor is not leaked and the dropped nodes are not written later by someone else.
TEST_F(BtreeTest, FailedWriteBackIsFatalSevenAndStillCloses) {
  int before = plat::dos_open_handles();
  create(ix, "W.ISI", 4, 0);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(insert(ix, key3(i) + "x", i), 1);
  plat::fail_write_after(1);
  EXPECT_EQ(btree_test::fatal_of([&] { dbs::ix_close(ix); }), 7);
  plat::fail_write_after(0);
  EXPECT_EQ(ix.handle, 0);
  EXPECT_EQ(plat::dos_open_handles(), before);
  for (const dbs::CacheSlot& slot : dbs::node_cache.slots) EXPECT_EQ(slot.owner, nullptr);
}

}  // namespace
