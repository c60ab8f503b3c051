// Random operations against an ordered-set model, for unique and duplicate indexes and the
// shortest, a middle and the longest key length, some of them inside exclusive operations,
// with the in-memory state checked after every step and the verifier run on the file after
// every few hundred operations and after each close and reopen.
#include <climits>
#include <iterator>
#include <random>
#include <set>

#include "storage/state_check.h"
#include "tests/support/btree_fixture.h"

namespace {

using btree_test::BtreeTest;
using Entry = std::pair<std::string, int32_t>;
using Model = std::set<Entry>;

// Each step applies one random operation both to the index and to model_, then compares return
// value, key and position. run() sets the key length, duplicate mode, alphabet and seed that the
// helpers read, so it has to come first. model_ orders pairs by key and then position, the order
// the index is expected to list them in.
class BtreeModelTest : public BtreeTest {
 protected:
  int keylen_ = 0;
  bool dup_ = false;
  std::string alphabet_;
  std::mt19937 rng_{1};
  Model model_;
  std::string file_;

  // Yields 0 to n - 1. n must be positive, so callers test for an empty model before drawing from
  // it.
  int roll(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  // The model holds keys at full width, because the index lists them that way; unpadded, "a" and
  // "a " would count as two entries.
  std::string pad(std::string k) const {
    k.resize(static_cast<size_t>(keylen_), ' ');
    return k;
  }

  // About one key in eight has length 0 and becomes all blanks after padding; the others draw 1 to
  // keylen_ characters.
  std::string random_key() {
    std::string k;
    int len = roll(8) == 0 ? 0 : 1 + roll(keylen_);
    for (int i = 0; i < len; ++i) k += alphabet_[static_cast<size_t>(roll(static_cast<int>(alphabet_.size())))];
    return pad(k);
  }

  const Entry& random_entry() { return *std::next(model_.begin(), roll(static_cast<int>(model_.size()))); }

  // The first entry not below key: for duplicates the sought value is (key, 0).
  Model::iterator lower(const std::string& key) { return model_.lower_bound({key, dup_ ? 0 : INT_MIN}); }

  bool key_present(const std::string& key) {
    // INT_MIN sorts before every position, so the search lands on the first entry of this key if
    // there is one.
    auto it = model_.lower_bound({key, INT_MIN});
    return it != model_.end() && it->first == key;
  }

  void expect_entry(int ok, const char* keybuf, int32_t pos, Model::iterator it) {
    // With no entry expected, only the return value counts; keybuf and pos are not compared.
    if (it == model_.end()) {
      EXPECT_EQ(ok, 0);
      return;
    }
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(std::string(keybuf), it->first);
    EXPECT_EQ(pos, it->second);
  }

  // From the entry at `it` (where the cursor rests), a few steps forward, then back again.
  void walk_from(Model::iterator it) {
    char buf[64];
    int32_t pos = 0;
    int steps = roll(6);
    int taken = 0;
    // Stops at the last entry, so the cursor never runs off the end. taken counts the steps really
    // made, which lets the way back finish exactly at the starting entry.
    for (; taken < steps && std::next(it) != model_.end(); ++taken) {
      ++it;
      ASSERT_EQ(dbs::ix_next(ix, pos, buf), 1);
      expect_entry(1, buf, pos, it);
    }
    for (int i = 0; i < taken; ++i) {
      --it;
      ASSERT_EQ(dbs::ix_prev(ix, pos, buf), 1);
      expect_entry(1, buf, pos, it);
    }
  }

  void full_walks() {
    char buf[64];
    int32_t pos = 0;
    // At depth -1 the cursor rests on no entry, and ix_next starts from the first one. Running off
    // the end restores -1, from where ix_prev starts at the last entry.
    ix.cursor_depth = -1;
    for (auto it = model_.begin(); it != model_.end(); ++it) {
      ASSERT_EQ(dbs::ix_next(ix, pos, buf), 1);
      expect_entry(1, buf, pos, it);
    }
    EXPECT_EQ(dbs::ix_next(ix, pos, buf), 0);
    EXPECT_EQ(ix.cursor_depth, -1);
    for (auto it = model_.rbegin(); it != model_.rend(); ++it) {
      ASSERT_EQ(dbs::ix_prev(ix, pos, buf), 1);
      EXPECT_EQ(std::string(buf), it->first);
      EXPECT_EQ(pos, it->second);
    }
    EXPECT_EQ(dbs::ix_prev(ix, pos, buf), 0);
  }

  // The index's lock and cursor and the node cache are sound.
  void expect_sound_state() {
    const char* why = "";
    ASSERT_TRUE(dbs::ix_state_ok(ix, &why)) << why;
    ASSERT_TRUE(dbs::cache_state_ok(&why)) << why;
  }

  void verify_file() {
    // The listing reads the file by its path, so the index is closed first and reopened at the end
    // for the steps that follow.
    ASSERT_EQ(dbs::ix_close(ix), 1);
    expect_sound_state();
    std::vector<dbs::IndexEntry> listed;
    std::string report;
    ASSERT_TRUE(dbs::list_index(path(file_).c_str(), keylen_, listed, report)) << report;
    ASSERT_EQ(listed.size(), model_.size());
    auto it = model_.begin();
    for (const dbs::IndexEntry& e : listed) {
      EXPECT_EQ(e.key, it->first);
      EXPECT_EQ(e.recpos, it->second);
      ++it;
    }
    open(ix, file_, keylen_);
  }

  void step() {
    char buf[64];
    int32_t pos = 0;
    int op = roll(100);
    // Of 100 rolls, 58 insert, 20 delete, 12 find an exact key and 10 find the first entry at or
    // above a key.
    if (op < 58) {
      bool reuse = !model_.empty() && roll(100) < (dup_ ? 50 : 15);
      std::string key = reuse ? random_entry().first : random_key();
      int32_t p = roll(100000);
      // A duplicate index refuses only the same key with the same position; a unique one refuses a
      // key it holds, whatever the position.
      bool expected = dup_ ? model_.count({key, p}) == 0 : !key_present(key);
      std::snprintf(buf, sizeof buf, "%s", key.c_str());
      ASSERT_EQ(dbs::ix_insert(ix, p, buf), expected ? 1 : 0) << key << " " << p;
      if (expected) model_.insert({key, p});
    } else if (op < 78) {
      Entry e;
      if (!model_.empty() && roll(100) < 70) {
        e = random_entry();
      } else {
        e = {random_key(), roll(100000)};
      }
      Model::iterator it;
      if (dup_) {
        it = model_.find(e);
      } else {
        // A unique index deletes by key alone, so the position passed in may be a random one. The
        // call must then hand back the stored position, which is compared below.
        it = model_.lower_bound({e.first, INT_MIN});
        if (it != model_.end() && it->first != e.first) it = model_.end();
      }
      std::snprintf(buf, sizeof buf, "%s", e.first.c_str());
      pos = e.second;
      ASSERT_EQ(dbs::ix_delete(ix, pos, buf), it != model_.end() ? 1 : 0) << e.first;
      if (it != model_.end()) {
        EXPECT_EQ(pos, it->second);
        model_.erase(it);
      }
    } else if (op < 90) {
      std::string key = !model_.empty() && roll(2) ? random_entry().first : random_key();
      // The search key goes in without its trailing blanks and must still match the padded entry;
      // an all-blank key is passed as an empty string.
      std::string typed = key;
      while (!typed.empty() && typed.back() == ' ') typed.pop_back();
      // Among duplicates the find must land on the lowest position, which is also where walk_from
      // begins.
      auto it = model_.lower_bound({key, INT_MIN});
      bool present = it != model_.end() && it->first == key;
      ASSERT_EQ(dbs::ix_find(ix, pos, typed.c_str()), present ? 1 : 0) << key;
      if (present) {
        EXPECT_EQ(pos, it->second);
        walk_from(it);
      }
    } else {
      std::string key = random_key();
      std::snprintf(buf, sizeof buf, "%s", key.c_str());
      auto it = lower(key);
      int ok = dbs::ix_find_ge(ix, pos, buf);
      expect_entry(ok, buf, pos, it);
      if (it != model_.end()) walk_from(it);
    }
  }

  void run(int keylen, bool dup, int ops, int slots) {
    keylen_ = keylen;
    dup_ = dup;
    // One-byte keys need a wide alphabet: 38 characters and the blank give at most 39 unique keys.
    // Longer keys use five characters, so that many share a prefix. Bytes above 0x7f check that
    // keys compare as unsigned bytes, as std::string does.
    alphabet_ = keylen == 1 ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij\xe9\xfe" : "ab z\xe9";
    // The seed depends on key length and mode only: both unique cases of length 8 get 16 and
    // replay the same operations with different cache sizes.
    rng_.seed(static_cast<unsigned>(keylen * 2 + dup));
    model_.clear();
    file_ = "M" + std::to_string(keylen) + (dup ? "D" : "U") + ".ISI";
    dbs::cache_init(slots);
    create(ix, file_, keylen, dup ? 1 : 0);
    for (int i = 1; i <= ops; ++i) {
      // A third of the steps run as one exclusive operation, written back at its end.
      const bool locked = roll(3) == 0;
      if (locked) dbs::ix_begin(ix, true);
      step();
      if (locked) dbs::ix_end(ix);
      expect_sound_state();
      // A failed ASSERT leaves only the helper it stands in, so the loop has to ask for it before
      // going on with an index and model that may differ.
      if (HasFatalFailure()) return;
      if (i % 300 == 0) {
        full_walks();
        verify_file();
        if (HasFatalFailure()) return;
      }
    }
    verify_file();
    full_walks();
    // Drain the index in random order down to an empty tree.
    while (!model_.empty()) {
      Entry e = random_entry();
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s", e.first.c_str());
      int32_t pos = e.second;
      ASSERT_EQ(dbs::ix_delete(ix, pos, buf), 1) << e.first;
      model_.erase(e);
      expect_sound_state();
      // Size 0 also passes this test, so the last walk runs over an empty tree, where both
      // directions must return 0 at once.
      if (model_.size() % 200 == 0) full_walks();
    }
    EXPECT_EQ(ix.root, 0);
    verify_file();
    ASSERT_EQ(dbs::ix_close(ix), 1);
  }
};

TEST_F(BtreeModelTest, RandomOperationsMatchAnOrderedSet) {
  struct Case {
    int keylen;
    bool dup;
    int ops;
    int slots;  // a cache far smaller than the tree evicts changed nodes all the time
  };
  const int small = dbs::kIxMinCacheSlots;
  const int large = dbs::kIxDefaultCacheSlots;
  const Case cases[] = {
      {1, false, 2000, small}, {1, true, 3000, large},   {8, false, 4000, small},
      {8, true, 4000, large},  {49, false, 3000, large}, {49, true, 3000, small},
      {8, false, 4000, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.keylen) + (c.dup ? " with duplicates" : " unique") + ", " +
                 std::to_string(c.slots) + " slots");
    run(c.keylen, c.dup, c.ops, c.slots);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
