// Damaged and invalid index files: each damage ends in its fatal number (never a crash or a
// hang), and the verifier reports it.
#include <random>

#include "tests/support/btree_fixture.h"

namespace {

using btree_test::fatal_of;
using btree_test::BtreeTest;
using btree_test::le32;

constexpr int kKeyLen = 3;
const int kSize = dbs::ix_node_size(kKeyLen);

std::string key3(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return buf;
}

void put16(std::vector<uint8_t>& b, size_t at, int v) {
  b[at] = static_cast<uint8_t>(v & 0xff);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
}
void put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
}

class BtreeDamageTest : public BtreeTest {
 protected:
  // Keys 010..170: root "090" at block 3 over leaves at blocks 1 and 2.
  std::vector<uint8_t> sound_tree() {
    create(ix, "SOUND.ISI", kKeyLen, 0);
    for (int i = 1; i <= 17; ++i) EXPECT_EQ(insert(ix, key3(i * 10), i), 1);
    EXPECT_EQ(dbs::ix_close(ix), 1);
    return file_bytes("SOUND.ISI");
  }

  // Opens the file and runs lookups, then (unless `lookups_only`) a full walk both ways,
  // inserts and deletes over it.
  void exercise(const std::string& name, bool lookups_only = false) {
    if (dbs::ix_open(ix, path(name).c_str(), kKeyLen) == 0) return;
    char key[8];
    int32_t pos = 0;
    for (int i = 0; i <= 18; ++i) dbs::ix_find(ix, pos, key3(i * 10).c_str());
    if (lookups_only) {
      dbs::ix_close(ix);
      return;
    }
    ix.cursor_depth = -1;
    for (int steps = 0; steps < 2000 && dbs::ix_next(ix, pos, key); ++steps) {
    }
    ix.cursor_depth = -1;
    for (int steps = 0; steps < 2000 && dbs::ix_prev(ix, pos, key); ++steps) {
    }
    for (int i = 0; i < 20; ++i) insert(ix, key3(i * 10 + 5), i);
    for (int i = 0; i <= 18; ++i) {
      pos = i;
      remove(ix, key3(i * 10), pos);
    }
    dbs::ix_close(ix);
  }

  // The smallest cache, every slot holding a node of `other` (opened on FILL.ISI): a leaf of
  // another index that a lookup meets is then searched in its stored form, in no slot.
  void fill_cache() {
    dbs::cache_init(dbs::kIxMinCacheSlots);
    if (other.handle == 0) {
      create(other, "FILL.ISI", kKeyLen, 0);
      for (int i = 0; i < 400; ++i) ASSERT_EQ(insert(other, key3(i), i), 1);
      ASSERT_EQ(dbs::ix_close(other), 1);
    }
    open(other, "FILL.ISI", kKeyLen);
    char key[8];
    int32_t pos = 0;
    while (dbs::ix_next(other, pos, key)) {
    }
    ASSERT_FALSE(dbs::cache_has_free_slot());
  }
};

TEST_F(BtreeDamageTest, EachDamageEndsInItsFatalNumberAndTheVerifierReportsIt) {
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>&);
    int status;
  };
  const Case cases[] = {
      {"root count 17", [](std::vector<uint8_t>& b) { put16(b, 3 * kSize, 17); }, 12},
      {"leaf count 0", [](std::vector<uint8_t>& b) { put16(b, 1 * kSize, 0); }, 12},
      {"leaf count 5000", [](std::vector<uint8_t>& b) { put16(b, 2 * kSize, 5000); }, 12},
      {"child off a block boundary", [](std::vector<uint8_t>& b) { put32(b, 3 * kSize + 2, kSize + 1); }, 12},
      {"child beyond the file", [](std::vector<uint8_t>& b) { put32(b, 3 * kSize + 6, 50 * kSize); }, 12},
      {"negative child", [](std::vector<uint8_t>& b) { put32(b, 3 * kSize + 6, -kSize); }, 12},
      {"inner node with a null child", [](std::vector<uint8_t>& b) { put32(b, 3 * kSize + 2, 0); }, 12},
      {"child pointing back at the root", [](std::vector<uint8_t>& b) { put32(b, 3 * kSize + 2, 3 * kSize); }, 12},
      {"root beyond the file", [](std::vector<uint8_t>& b) { put32(b, 4, 10 * kSize); }, 7},
      {"root off a block boundary", [](std::vector<uint8_t>& b) { put32(b, 4, 7); }, 12},
      {"negative root", [](std::vector<uint8_t>& b) { put32(b, 4, -kSize); }, 12},
      {"file cut inside a leaf", [](std::vector<uint8_t>& b) { b.resize(2 * kSize + kSize / 2); }, 7},
      {"header key length 4", [](std::vector<uint8_t>& b) { put16(b, 2, 4); }, 11},
      {"header shorter than a block", [](std::vector<uint8_t>& b) { b.resize(30); }, 7},
  };
  const std::vector<uint8_t> sound = sound_tree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = sound;
    c.damage(bytes);
    write_bytes("BAD.ISI", bytes);
    // In a full cache the lookups alone end in the fatal: the leaves they search in their
    // stored form pass the checks a cached node passes.
    for (const bool full : {false, true}) {
      SCOPED_TRACE(full ? "lookups with a full cache" : "leaves cached");
      if (full) {
        fill_cache();
        if (HasFatalFailure()) return;
      } else {
        dbs::cache_init();
      }
      EXPECT_EQ(fatal_of([&] { exercise("BAD.ISI", full); }), c.status);
      if (ix.handle != 0) {
        plat::dos_close(ix.handle);
        ix.handle = 0;
      }
      if (other.handle != 0) dbs::ix_close(other);
    }
    std::string report;
    EXPECT_FALSE(dbs::check_index(path("BAD.ISI").c_str(), kKeyLen, report));
    EXPECT_NE(report.find("problem"), std::string::npos) << report;
  }
}

TEST_F(BtreeDamageTest, KeyLengthsOutsideOneToFortyNineAreFatalEleven) {
  sound_tree();
  for (int keylen : {0, 50, 200}) {
    SCOPED_TRACE(keylen);
    EXPECT_EQ(fatal_of([&] { dbs::ix_create(ix, path("K.ISI").c_str(), keylen, 0); }), 11);
    EXPECT_EQ(fatal_of([&] { dbs::ix_open(ix, path("SOUND.ISI").c_str(), keylen); }), 11);
  }
  EXPECT_EQ(ix.handle, 0);
}

TEST_F(BtreeDamageTest, VerifierNamesWhatIsWrong) {
  const std::vector<uint8_t> sound = sound_tree();
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>&);
    const char* words;
  };
  const Case cases[] = {
      {"keys out of order", [](std::vector<uint8_t>& b) { b[2 * kSize + 6 + 8] = '0'; }, "not above"},
      {"separator above its right subtree", [](std::vector<uint8_t>& b) { b[3 * kSize + 6 + 8] = '2'; }, "not above"},
      {"underfull leaf", [](std::vector<uint8_t>& b) { put16(b, 1 * kSize, 5); }, "below 8"},
      {"node reached twice", [](std::vector<uint8_t>& b) { put32(b, 3 * kSize + 6, kSize); }, "second time"},
      {"duplicates flag 2", [](std::vector<uint8_t>& b) { put16(b, 0, 2); }, "duplicates flag"},
      {"no semicolon", [](std::vector<uint8_t>& b) { b[48] = ':'; }, "';'"},
      {"partial block at the end", [](std::vector<uint8_t>& b) { b.resize(b.size() + 3); }, "whole number"},
      {"leaves at two depths",
       [](std::vector<uint8_t>& b) {
         // The root's right child becomes a copy of the root pointing at both leaves.
         std::vector<uint8_t> extra(b.begin() + 3 * kSize, b.begin() + 4 * kSize);
         b.insert(b.end(), extra.begin(), extra.end());
         put32(b, 3 * kSize + 6, 4 * kSize);
       },
       "depth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = sound;
    c.damage(bytes);
    write_bytes("BAD.ISI", bytes);
    std::string report;
    EXPECT_FALSE(dbs::check_index(path("BAD.ISI").c_str(), kKeyLen, report));
    EXPECT_NE(report.find(c.words), std::string::npos) << report;
  }
  std::string report;
  EXPECT_FALSE(dbs::check_index(path("NONE.ISI").c_str(), kKeyLen, report));
  EXPECT_TRUE(dbs::check_index(path("SOUND.ISI").c_str(), 0, report)) << report;
}

// Random corruption of a larger tree: every outcome is a clean run or fatal 7, 11 or 12, and
// a file the verifier passes never ends in a fatal.
TEST_F(BtreeDamageTest, RandomlyCorruptedCopiesNeverCrash) {
  create(ix, "BIG.ISI", kKeyLen, 1);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(insert(ix, key3(i % 180), i), 1);
  ASSERT_EQ(dbs::ix_close(ix), 1);
  const std::vector<uint8_t> sound = file_bytes("BIG.ISI");
  std::mt19937 rng(2024);
  int fatal_count = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = sound;
    if (round % 25 == 0) {
      // Noise throughout, with a header that states the right key length and a root that
      // names one of the blocks.
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
      put16(bytes, 2, kKeyLen);
      put32(bytes, 4, static_cast<int32_t>(1 + rng() % (bytes.size() / kSize - 1)) * kSize);
    }
    int flips = 1 + static_cast<int>(rng() % 8);
    for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
    if (rng() % 10 == 0) bytes.resize(rng() % bytes.size());
    write_bytes("FUZZ.ISI", bytes);
    std::string report;
    bool sound_file = dbs::check_index(path("FUZZ.ISI").c_str(), kKeyLen, report);
    dbs::cache_init();
    int status = fatal_of([&] { exercise("FUZZ.ISI"); });
    if (ix.handle != 0) {
      plat::dos_close(ix.handle);
      ix.handle = 0;
    }
    SCOPED_TRACE(report);
    EXPECT_TRUE(status == 0 || status == 7 || status == 11 || status == 12) << status;
    if (sound_file) {
      EXPECT_EQ(status, 0);
    }
    fatal_count += status != 0;
  }
  EXPECT_GT(fatal_count, 0);
}

}  // namespace
