// Deletion: leaf and inner removals, borrowing from either sibling, merging, and the root
// collapsing, each shown as the tree's shape afterwards.
#include "tests/support/btree_fixture.h"

namespace {

using btree_test::BtreeTest;

// Zero padding makes byte order agree with numeric order up to 999: 90 becomes "090", which sorts
// below "100".
std::string key3(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return buf;
}

// Freed blocks in an index file: nodesize - 2 NULs then CR LF.
int freed_blocks(const std::vector<uint8_t>& file, int keylen) {
  size_t size = static_cast<size_t>(dbs::ix_node_size(keylen));
  int freed = 0;
  // Starts one block in, since block 0 is the header. A block in use fails the test at its first
  // bytes, which hold its nonzero entry count.
  for (size_t at = size; at + size <= file.size(); at += size) {
    bool blank = file[at + size - 2] == '\r' && file[at + size - 1] == '\n';
    for (size_t i = 0; blank && i < size - 2; ++i) blank = file[at + i] == 0;
    freed += blank;
  }
  return freed;
}

// Every case starts from keys 010..170 (a root "090" over leaves of 8 and 8) plus `extra`.
TEST_F(BtreeTest, DeleteRebalancesAsTheTreeShapeRequires) {
  struct Case {
    const char* name;
    std::vector<int> extra;
    int remove;
    // The root's keys stand before the slash and the leaves are parted by a bar; a bare list is a
    // tree of one node.
    const char* shape;
    int freed;
  };
  // Removing from a leaf of 8 leaves 7, so a sibling must help. With 12 on the right, 090 comes
  // down, 100 moves over and 110 goes up, giving leaves of 9 and 10. With only 8 there, 7 + the
  // separator + 8 = 16 fills one node, and both the emptied leaf and the old root are freed.
  const Case cases[] = {
      {"merge with a right sibling of 8", {}, 10,
       "020 030 040 050 060 070 080 090 100 110 120 130 140 150 160 170", 2},
      {"borrow k = 1 from a right sibling of 9", {180}, 10,
       "100 / 020 030 040 050 060 070 080 090 | 110 120 130 140 150 160 170 180", 0},
      {"borrow k = 1 from a right sibling of 10", {180, 190}, 10,
       "100 / 020 030 040 050 060 070 080 090 | 110 120 130 140 150 160 170 180 190", 0},
      {"borrow k = 2 from a right sibling of 12", {180, 190, 200, 210}, 10,
       "110 / 020 030 040 050 060 070 080 090 100 | 120 130 140 150 160 170 180 190 200 210", 0},
      {"borrow k = 1 from a left sibling of 9", {85}, 170,
       "085 / 010 020 030 040 050 060 070 080 | 090 100 110 120 130 140 150 160", 0},
      {"borrow k = 2 from a left sibling of 11", {81, 82, 83}, 170,
       "082 / 010 020 030 040 050 060 070 080 081 | 083 090 100 110 120 130 140 150 160", 0},
      {"merge into a left sibling of 8", {}, 170,
       "010 020 030 040 050 060 070 080 090 100 110 120 130 140 150 160", 2},
      {"inner entry replaced by its predecessor, then a borrow", {180, 190}, 90,
       "100 / 010 020 030 040 050 060 070 080 | 110 120 130 140 150 160 170 180 190", 0},
      {"inner entry replaced by its predecessor, then a merge", {}, 90,
       "010 020 030 040 050 060 070 080 100 110 120 130 140 150 160 170", 2},
      {"leaf entry with no underflow", {180}, 100,
       "090 / 010 020 030 040 050 060 070 080 | 110 120 130 140 150 160 170 180", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = "D" + std::to_string(n++) + ".ISI";
    create(ix, file, 3, 0);
    for (int i = 1; i <= 17; ++i) ASSERT_EQ(insert(ix, key3(i * 10), i * 10 * 100), 1);
    for (int k : c.extra) ASSERT_EQ(insert(ix, key3(k), k * 100), 1);
    // Without duplicates the key alone selects the entry, and the delete hands back its position:
    // removing 010 turns -1 into 1000.
    int32_t pos = -1;
    ASSERT_EQ(remove(ix, key3(c.remove), pos), 1);
    EXPECT_EQ(pos, c.remove * 100);
    EXPECT_EQ(picture(ix), c.shape);
    int32_t again = -1;
    EXPECT_EQ(remove(ix, key3(c.remove), again), 0);
    check_on_disk(ix, file, 3);
    ASSERT_EQ(dbs::ix_close(ix), 1);
    // Counted after ix_close, because until then changed blocks may exist only in the cache.
    EXPECT_EQ(freed_blocks(file_bytes(file), 3), c.freed);
  }
}

TEST_F(BtreeTest, DeletingTheOnlyKeyLeavesAnEmptyTree) {
  create(ix, "E.ISI", 3, 1);
  ASSERT_EQ(insert(ix, "ABC", 5), 1);
  ASSERT_EQ(dbs::ix_close(ix), 1);
  // Reopening makes the delete work on a node read back from the file.
  open(ix, "E.ISI", 3);
  int32_t pos = 5;
  ASSERT_EQ(remove(ix, "ABC", pos), 1);
  EXPECT_EQ(ix.root, 0);
  char key[8];
  ix.cursor_depth = -1;
  EXPECT_EQ(dbs::ix_next(ix, pos, key), 0);
  ASSERT_EQ(dbs::ix_close(ix), 1);
  std::vector<uint8_t> file = file_bytes("E.ISI");
  EXPECT_EQ(btree_test::le32(file, 4), 0);
  EXPECT_EQ(freed_blocks(file, 3), 1);
  std::string report;
  EXPECT_TRUE(dbs::check_index(path("E.ISI").c_str(), 3, report)) << report;
  // The file only grows: the next node goes after the freed block.
  open(ix, "E.ISI", 3);
  ASSERT_EQ(insert(ix, "XYZ", 9), 1);
  // With 3-byte keys a block is 16 * 11 + 6 = 182 bytes: the header at 0, the freed block at 182,
  // the new root at 364.
  EXPECT_EQ(ix.root, 2 * dbs::ix_node_size(3));
}

TEST_F(BtreeTest, DeleteWithDuplicatesNeedsTheRecordPosition) {
  create(ix, "P.ISI", 3, 1);
  for (int32_t p : {30, 10, 20}) ASSERT_EQ(insert(ix, "KEY", p), 1);
  // 15 lies between two stored positions, so a delete that took the nearest entry or the first one
  // with this key would show here.
  int32_t pos = 15;
  EXPECT_EQ(remove(ix, "KEY", pos), 0);
  pos = 20;
  EXPECT_EQ(remove(ix, "KEY", pos), 1);
  EXPECT_EQ(pos, 20);
  char key[8];
  // A depth of -1 makes ix_next start from the first entry; 10 and 30 must remain, in position
  // order.
  ix.cursor_depth = -1;
  ASSERT_EQ(dbs::ix_next(ix, pos, key), 1);
  EXPECT_EQ(pos, 10);
  ASSERT_EQ(dbs::ix_next(ix, pos, key), 1);
  EXPECT_EQ(pos, 30);
  EXPECT_EQ(dbs::ix_next(ix, pos, key), 0);
}

}  // namespace
