// Lookups and the cursor: blank padding in ix_find, the first of several duplicates, the
// first key not below a given one, walking off either end, refused insertions.
#include <algorithm>
#include <random>

#include "tests/support/btree_fixture.h"

namespace {

using btree_test::BtreeTest;

std::string key3(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return buf;
}

TEST_F(BtreeTest, FindPadsShortKeysWithBlanks) {
  create(ix, "F.ISI", 6, 0);
  ASSERT_EQ(insert(ix, "A     ", 1), 1);
  ASSERT_EQ(insert(ix, "AB    ", 2), 1);
  ASSERT_EQ(insert(ix, "ABC   ", 3), 1);
  ASSERT_EQ(insert(ix, "ABCDEF", 4), 1);
  struct Case {
    const char* key;
    int found;
    int32_t pos;
  };
  // Keys are brought to six bytes before comparing: "A" gains five blanks, "ABCDEFGH" is cut to
  // "ABCDEF", and "ABCD" becomes "ABCD" with two blanks, which was never inserted.
  const Case cases[] = {
      {"A", 1, 1},      {"AB", 1, 2},      {"AB  ", 1, 2}, {"ABC", 1, 3},
      {"ABCDEF", 1, 4}, {"ABCDEFGH", 1, 4}, {"ABCD", 0, 0}, {"", 0, 0},
      {"B", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    int32_t pos = 0;
    EXPECT_EQ(dbs::ix_find(ix, pos, c.key), c.found);
    // ix_ok has to mirror the return value on a miss as well as on a hit.
    EXPECT_EQ(dbs::ix_ok, c.found);
    if (c.found) {
      EXPECT_EQ(pos, c.pos);
    }
  }
}

// Forty entries of one key spread over several nodes, inserted in shuffled position order.
TEST_F(BtreeTest, FindGivesTheLowestDuplicateAndNextWalksTheRestInPositionOrder) {
  create(ix, "DUP.ISI", 5, 1);
  std::vector<int32_t> positions;
  // Positions run from 1000 to 2443 in steps of 37, so each entry's place in the order can be
  // computed from its index.
  for (int i = 0; i < 40; ++i) positions.push_back(1000 + i * 37);
  std::shuffle(positions.begin(), positions.end(), std::mt19937(7));
  // The lower key gets positions above all those of "ABC", and "ABD" below gets 3, so an order
  // that compared positions before keys would fail.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(insert(ix, "ABB  ", 5000 + i), 1);
  for (int32_t p : positions) ASSERT_EQ(insert(ix, "ABC  ", p), 1);
  ASSERT_EQ(insert(ix, "ABD  ", 3), 1);
  ASSERT_EQ(insert(ix, "ABC  ", 1000), 0) << "same key and position twice";

  int32_t pos = 0;
  ASSERT_EQ(dbs::ix_find(ix, pos, "ABC"), 1);
  EXPECT_EQ(pos, 1000);
  char key[8];
  // Starts at 1 because ix_find already rests the cursor on entry 0, and ix_next moves before it
  // reads.
  for (int i = 1; i < 40; ++i) {
    ASSERT_EQ(dbs::ix_next(ix, pos, key), 1);
    EXPECT_STREQ(key, "ABC  ");
    EXPECT_EQ(pos, 1000 + i * 37);
  }
  ASSERT_EQ(dbs::ix_next(ix, pos, key), 1);
  EXPECT_STREQ(key, "ABD  ");
  EXPECT_EQ(dbs::ix_next(ix, pos, key), 0);
  EXPECT_EQ(ix.cursor_depth, -1);

  // Back from the first duplicate lands on the last entry of the key before.
  ASSERT_EQ(dbs::ix_find(ix, pos, "ABC"), 1);
  ASSERT_EQ(dbs::ix_prev(ix, pos, key), 1);
  EXPECT_STREQ(key, "ABB  ");
  EXPECT_EQ(pos, 5029);
  // Padded to "ABBA ", this falls between two stored keys, so it must miss although both
  // neighbours exist.
  EXPECT_EQ(dbs::ix_find(ix, pos, "ABBA"), 0);
}

TEST_F(BtreeTest, FindGreaterOrEqualAndTheEndsOfTheCursor) {
  create(ix, "G.ISI", 3, 0);
  for (int i = 1; i <= 40; ++i) ASSERT_EQ(insert(ix, key3(i * 10), i), 1);
  struct Case {
    const char* key;
    int found;
    const char* at;
  };
  // "085" falls between the first leaf's last key and the separator 090, so the answer lies in the
  // root. "0855" is cut to "085" and gives the same result.
  const Case cases[] = {
      {"085", 1, "090"}, {"090", 1, "090"}, {"000", 1, "010"},
      {"395", 1, "400"}, {"401", 0, ""},    {"0855", 1, "090"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    char key[8];
    // ix_find_ge overwrites the key with the one it found, so it needs a writable copy.
    std::snprintf(key, sizeof key, "%s", c.key);
    int32_t pos = 0;
    EXPECT_EQ(dbs::ix_find_ge(ix, pos, key), c.found);
    if (c.found) {
      EXPECT_STREQ(key, c.at);
    }
  }
  char key[8];
  int32_t pos = 0;
  // From depth -1, ix_prev starts at the last entry and ix_next at the first.
  ix.cursor_depth = -1;
  ASSERT_EQ(dbs::ix_prev(ix, pos, key), 1);
  EXPECT_STREQ(key, "400");
  ix.cursor_depth = -1;
  ASSERT_EQ(dbs::ix_next(ix, pos, key), 1);
  EXPECT_STREQ(key, "010");
  EXPECT_EQ(dbs::ix_prev(ix, pos, key), 0);
  EXPECT_EQ(ix.cursor_depth, -1);

  // A miss rests the cursor on the last entry below the key, or nowhere (depth -1).
  struct Miss {
    const char* key;
    const char* rests_on;
  };
  // Ascending inserts leave 090, 180 and 270 in the root. "095" descends to the leaf that starts
  // at 100, where nothing is lower, so the cursor has to rest on 090 one level up.
  const Miss misses[] = {{"155", "150"}, {"095", "090"}, {"085", "080"}, {"405", "400"}, {"005", ""}};
  for (const Miss& m : misses) {
    SCOPED_TRACE(m.key);
    std::snprintf(key, sizeof key, "%s", m.key);
    EXPECT_EQ(dbs::ix_search(ix, pos, key), 0);
    if (*m.rests_on == '\0') {
      EXPECT_EQ(ix.cursor_depth, -1);
      continue;
    }
    ASSERT_GE(ix.cursor_depth, 0);
    // cursor_depth indexes the level the cursor rests on; that level names a node by its file
    // offset and an entry within it.
    const dbs::IxPathLevel& at = ix.cursor_path[ix.cursor_depth];
    ASSERT_GE(at.entry, 0);
    EXPECT_STREQ(dbs::cache_get_node(ix, at.node)->entries[at.entry].key, m.rests_on);
  }
  // Resting below the missing key is what lets ix_next continue with the first key above it.
  std::snprintf(key, sizeof key, "155");
  EXPECT_EQ(dbs::ix_search(ix, pos, key), 0);
  ASSERT_EQ(dbs::ix_next(ix, pos, key), 1);
  EXPECT_STREQ(key, "160");
}

TEST_F(BtreeTest, KeysAreCutAtTheKeyLengthInTheCallersString) {
  create(ix, "C.ISI", 4, 0);
  char key[16] = "ABCDEFGH";
  // The cut is made in the caller's own array, so the argument must be writable and changes even
  // though the call succeeds.
  ASSERT_EQ(dbs::ix_insert(ix, 1, key), 1);
  EXPECT_STREQ(key, "ABCD");
  char longer[16] = "ABCDXYZ";
  EXPECT_EQ(dbs::ix_insert(ix, 2, longer), 0) << "equal after the cut";
  char probe[16] = "ABCDQ";
  int32_t pos = 0;
  EXPECT_EQ(dbs::ix_search(ix, pos, probe), 1);
  EXPECT_STREQ(probe, "ABCD");
  EXPECT_EQ(pos, 1);
  // A string shorter than the key length is left alone; "AB" is below "ABCD".
  char shorter[4] = "AB";
  EXPECT_EQ(dbs::ix_insert(ix, 3, shorter), 1);
  EXPECT_STREQ(shorter, "AB");
  ix.cursor_depth = -1;
  char out[8];
  ASSERT_EQ(dbs::ix_next(ix, pos, out), 1);
  // Comparing five bytes looks past the first NUL: the insert stored "AB" filled up with NULs, not
  // with the blanks ix_find uses.
  EXPECT_EQ(std::string(out, 5), std::string("AB\0\0\0", 5));
}

TEST_F(BtreeTest, RefusedInsertionChangesNothing) {
  create(ix, "R.ISI", 3, 0);
  // Sixteen entries fill a leaf, so one more accepted key would split it.
  for (int i = 1; i <= 16; ++i) ASSERT_EQ(insert(ix, key3(i), i), 1);
  std::string before = picture(ix);
  EXPECT_EQ(insert(ix, key3(16), 99), 0);
  EXPECT_EQ(picture(ix), before);
  // Two blocks are the header and the single leaf.
  EXPECT_EQ(ix.block_count, 2) << "a refused insertion into a full leaf must not split it";
  EXPECT_EQ(ix.header_changed, 1);
  int32_t pos = 0;
  ASSERT_EQ(dbs::ix_find(ix, pos, key3(16).c_str()), 1);
  // The entry keeps its first position; the refused 99 must not replace it.
  EXPECT_EQ(pos, 16);
}

TEST_F(BtreeTest, OperationsOnAClosedIndexAreRefused) {
  int32_t pos = 0;
  char key[8] = "ABC";
  EXPECT_EQ(dbs::ix_insert(ix, 1, key), 0);
  EXPECT_EQ(dbs::ix_find(ix, pos, key), 0);
  EXPECT_EQ(dbs::ix_next(ix, pos, key), 0);
  EXPECT_EQ(dbs::ix_delete(ix, pos, key), 0);
  // A missing file is an ordinary refusal returning 0, not a fatal, and the handle stays 0 so
  // later calls still see a closed index.
  EXPECT_EQ(dbs::ix_open(ix, path("MISSING.ISI").c_str(), 3), 0);
  EXPECT_EQ(ix.handle, 0);
}

}  // namespace
