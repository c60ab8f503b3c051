// Reads without the lock. Block 0's change counter is what a reader that takes no lock
// trusts: every operation that writes or cuts either file moves it to an odd value before
// it writes and to the next even one when it ends; reads and a lone hold byte leave it as it
// is. Reads of a pair that nobody changes go without the lock; after another open's change
// the next read takes the lock once and sees the change.
#include <signal.h>
#include <unistd.h>

#include <functional>

#include "storage/btree_internal.h"
#include "tests/support/ixfile_fixture.h"

namespace dbs {
namespace {

constexpr int kRec = TestRecord::kLength;
constexpr int kKey = TestRecord::kKeyLength;

class UnlockedReadTest : public IxFileTest {
 protected:
  void SetUp() override {
    IxFileTest::SetUp();
    make_pair("F", kKey);
  }
  void open(IxFile& f) { ASSERT_EQ(register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI"), 0); }
  uint32_t counter() const {
    const std::string isi = read_file("F.ISI");
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(isi[kIxHdrCounter + i]);
    return v;
  }
  void set_counter(uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    patch_file("F.ISI", kIxHdrCounter, b);
  }
  static void add(IxFile& f, const char* key, const char* data) {
    TestRecord r(key, data);
    add_record(f, r.list, r.key);
  }
};

TEST_F(UnlockedReadTest, EveryWriteMovesTheCounterToTheNextEvenValueAndNothingElseMovesIt) {
  IxFile f;
  open(f);
  add(f, "00001", "one");
  add(f, "00002", "two");
  TestRecord r;
  struct Case {
    const char* what;
    std::function<void()> op;
    uint32_t moves;
  };
  const Case cases[] = {
      {"read by key", [&] { ASSERT_EQ(read_by_key(f, r.list, "00001"), 0); }, 0},
      {"walk", [&] {
         rewind_file(f);
         while (read_next(f, r.list) == 0) {
         }
       }, 0},
      {"add", [&] { add(f, "00003", "three"); }, 2},
      {"rewrite", [&] {
         ASSERT_EQ(read_by_key(f, r.list, "00001"), 0);
         r.set("00001", "uno");
         rewrite_current(f, r.list);
       }, 2},
      {"hold taken", [&] { ASSERT_EQ(lock_record(f, r.list, "00002"), 0); }, 0},
      {"hold released", [&] { ASSERT_EQ(unlock_record(f, r.list, "00002"), 0); }, 0},
      {"delete of an absent key", [&] { EXPECT_EQ(delete_by_key(f, "00009"), -1); }, 0},
      {"delete of the last record", [&] { EXPECT_GE(delete_by_key(f, "00003"), 0); }, 2},
      {"cut of the blank tail", [&] { cut_blank_tail(f, 0); }, 2},
      {"key move in one operation", [&] {
         FileOperation op(f, true);
         EXPECT_GE(delete_by_key(f, "00002"), 0);
         add(f, "00004", "two");
         op.finish();
       }, 2},
      {"exclusive operation that writes nothing", [&] {
         FileOperation op(f, true);
         op.finish();
       }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t before = counter();
    c.op();
    EXPECT_EQ(counter(), before + c.moves);
    EXPECT_EQ(counter() % 2, 0u);
  }
  EXPECT_EQ(read_file("F.TXT").size(), 3u * (kRec + 2));  // the cut took the third record
}

// A writer killed inside an operation leaves the counter odd (its mark); so does a file
// that an earlier version left at an odd count. The next write moves past it, to odd and
// then to the next even value (modulo 2^32).
TEST_F(UnlockedReadTest, AnOddCounterLeftBehindIsMovedPastByTheNextWrite) {
  struct Case {
    uint32_t left;
    uint32_t after_add;
  };
  const Case cases[] = {{7, 10}, {8, 10}, {0xFFFFFFFFu, 2}, {0xFFFFFFFEu, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    ixfile_reset();
    make_pair("F", kKey);
    set_counter(c.left);
    IxFile f;
    open(f);
    add(f, "00001", "one");
    EXPECT_EQ(counter(), c.after_add);
  }
}

TEST_F(UnlockedReadTest, ReadsGoWithoutTheLockUntilAnotherOpenChangesThePair) {
  IxFile reader, writer;
  open(reader);
  open(writer);
  for (int i = 0; i < 40; ++i) {
    char k[8];
    std::snprintf(k, sizeof k, "%05d", i);
    add(writer, k, "v0");
  }
  TestRecord r;
  ASSERT_EQ(read_by_key(reader, r.list, "00005"), 0);  // the first read takes the lock
  const IxFileState& st = ixfile_state();
  const int64_t unlocked = st.reads_unlocked;
  EXPECT_EQ(read_by_key(reader, r.list, "00006"), 0);
  EXPECT_EQ(read_by_key(reader, r.list, "00099"), -1);
  rewind_file(reader);
  int walked = 0;
  while (read_next(reader, r.list) == 0) ++walked;
  EXPECT_EQ(walked, 40);
  EXPECT_EQ(st.reads_unlocked - unlocked, 2 + 41);  // the walk's end is a read too

  // Another open's rewrite, delete and add: each read after it sees it.
  ASSERT_EQ(read_by_key(writer, r.list, "00006"), 0);
  r.set("00006", "v1");
  rewrite_current(writer, r.list);
  ASSERT_EQ(read_by_key(reader, r.list, "00006"), 0);
  EXPECT_STREQ(r.data, "v1       ");
  ASSERT_GE(delete_by_key(writer, "00007"), 0);
  EXPECT_EQ(read_by_key(reader, r.list, "00007"), -1);
  add(writer, "00099", "new");
  ASSERT_EQ(read_by_key(reader, r.list, "00099"), 0);
  EXPECT_STREQ(r.data, "new      ");
  EXPECT_EQ(read_next(reader, r.list), -1);
  EXPECT_EQ(st.reads_retried, 0);
}

// Another open's work falls between a reader's look at the tree and its read of the record:
// the last record is deleted, cut off the end of the data file and its place taken by the
// record of a new key. What the reader read is void, and it reads again under the lock.
TEST_F(UnlockedReadTest, AReadThatAWriterOverlapsIsMadeAgainUnderTheLock) {
  IxFile reader, writer;
  open(reader);
  open(writer);
  add(writer, "00001", "one");
  add(writer, "00002", "two");
  auto replace_last = [&] {
    ASSERT_GE(delete_by_key(writer, "00002"), 0);
    cut_blank_tail(writer, 0);
    add(writer, "00003", "three");
  };
  TestRecord r;
  const IxFileState& st = ixfile_state();

  ASSERT_EQ(read_by_key(reader, r.list, "00002"), 0);  // the reader's cache holds the tree
  int64_t retried = st.reads_retried;
  plat::run_before_next_read(replace_last);
  EXPECT_EQ(read_by_key(reader, r.list, "00002"), -1);
  EXPECT_EQ(st.reads_retried - retried, 1);
  ASSERT_EQ(read_by_key(reader, r.list, "00003"), 0);
  EXPECT_STREQ(r.data, "three    ");

  // The same under a walk: the step after 00001 returns 00003 once, and then the end.
  ixfile_reset();
  make_pair("F", kKey);
  open(reader);
  open(writer);
  add(writer, "00001", "one");
  add(writer, "00002", "two");
  ASSERT_EQ(read_by_key(reader, r.list, "00001"), 0);
  ASSERT_EQ(read_by_key(reader, r.list, "00002"), 0);
  ASSERT_EQ(read_by_key(reader, r.list, "00001"), 0);
  retried = st.reads_retried;
  plat::run_before_next_read(replace_last);
  ASSERT_EQ(read_next(reader, r.list), 0);
  EXPECT_STREQ(r.key, "00003");
  EXPECT_STREQ(r.data, "three    ");
  EXPECT_EQ(read_next(reader, r.list), -1);
  EXPECT_EQ(st.reads_retried - retried, 1);
}

// The data file is read through a mapping. A record on a page that a cut took away faults:
// cut by another open's operation meanwhile, the read is made again under the lock and
// finds the key gone; cut behind the pair's back while the index still names the record,
// it is a damaged record, as a read past the end is.
TEST_F(UnlockedReadTest, ARecordOnAPageCutAwayIsReadAgainOrIsDamage) {
  struct Case {
    const char* what;
    bool by_a_writer;
  };
  for (const Case& c : {Case{"cut by another open", true}, Case{"cut by hand", false}}) {
    SCOPED_TRACE(c.what);
    ixfile_reset();
    make_pair("F", kKey);
    IxFile reader, writer;
    open(reader);
    open(writer);
    // 250 records of 22 bytes: the last ones lie on the file's second page.
    constexpr int kRecords = 250, kKeep = 4096 / (kRec + 2);
    char k[8];
    for (int i = 0; i < kRecords; ++i) {
      std::snprintf(k, sizeof k, "%05d", i);
      add(writer, k, "r");
    }
    TestRecord r;
    ASSERT_EQ(read_by_key(reader, r.list, "00249"), 0);
    ASSERT_EQ(read_by_key(reader, r.list, "00000"), 0);
    const int64_t retried = ixfile_state().reads_retried;
    if (c.by_a_writer) {
      // Another part of the program set its own disposition since the first copy: the
      // copies' guard goes back in front of it.
      signal(SIGBUS, SIG_DFL);
      plat::dos_keep_copy_guard();
      plat::run_before_next_read([&] {
        for (int i = kKeep; i < kRecords; ++i) {
          std::snprintf(k, sizeof k, "%05d", i);
          ASSERT_GE(delete_by_key(writer, k), 0);
        }
        cut_blank_tail(writer, 0);
      });
      EXPECT_EQ(read_by_key(reader, r.list, "00249"), -1);
      EXPECT_EQ(ixfile_state().reads_retried - retried, 1);
    } else {
      ASSERT_EQ(truncate(path("F.TXT").c_str(), kKeep * (kRec + 2)), 0);
      EXPECT_EQ(fatal_of([&] { read_by_key(reader, r.list, "00249"); }), kFatalDamagedRecord);
    }
    EXPECT_EQ(read_file("F.TXT").size(), size_t{kKeep} * (kRec + 2));
    ASSERT_EQ(read_by_key(reader, r.list, "00001"), 0);
  }
}

// A hold byte 'N' met without the lock is judged under it: a live hold of another open is
// left, one whose holder is gone is healed, and the open's own hold reads as it is.
TEST_F(UnlockedReadTest, AHoldByteMetWithoutTheLockIsJudgedUnderIt) {
  IxFile reader, holder;
  open(reader);
  open(holder);
  add(holder, "00001", "one");
  TestRecord r;
  ASSERT_EQ(read_by_key(reader, r.list, "00001"), 0);
  ASSERT_EQ(lock_record(holder, r.list, "00001"), 0);
  ASSERT_EQ(read_by_key(reader, r.list, "00001"), 0);
  EXPECT_EQ(r.prefix[0], kHoldHeld);
  close_indexed(holder);  // its record lock goes, the byte stays
  EXPECT_EQ(read_file("F.TXT")[0], kHoldHeld);
  ASSERT_EQ(read_by_key(reader, r.list, "00001"), 0);
  EXPECT_EQ(r.prefix[0], kHoldFree);
  EXPECT_EQ(read_file("F.TXT")[0], kHoldFree);
  ASSERT_EQ(lock_record(reader, r.list, "00001"), 0);
  ASSERT_EQ(read_by_key(reader, r.list, "00001"), 0);
  EXPECT_EQ(r.prefix[0], kHoldHeld);
}

// Nodes that miss the cache are copied from a mapping of the index file. With a cache too
// small for the tree, a read by key that nothing overlaps reads no block; one that another
// open's add overlaps is made again under the lock; a node on a page cut away behind the
// pair's back is a failed read, as a short read is.
TEST_F(UnlockedReadTest, NodesThatMissTheCacheAreCopiedFromTheMappedIndex) {
  enum class Meanwhile { Nothing, AnotherOpenAdds, CutByHand };
  struct Case {
    const char* what;
    Meanwhile meanwhile;
  };
  for (const Case& c : {Case{"nothing changed", Meanwhile::Nothing},
                        Case{"another open adds", Meanwhile::AnotherOpenAdds},
                        Case{"cut by hand", Meanwhile::CutByHand}}) {
    SCOPED_TRACE(c.what);
    ixfile_reset();
    cache_init(kIxMinCacheSlots);
    make_pair("F", kKey);
    IxFile reader, writer;
    open(reader);
    open(writer);
    char k[8];
    for (int i = 0; i < 600; ++i) {
      std::snprintf(k, sizeof k, "%05d", i);
      add(writer, k, "r");
    }
    // The keys came in order: the rightmost leaf is among the last blocks, pages past the
    // first one.
    ASSERT_GT(read_file("F.ISI").size(), size_t{3 * 4096});
    TestRecord r;
    ASSERT_EQ(read_by_key(reader, r.list, "00000"), 0);  // under the lock, from the map
    const IxFileState& st = ixfile_state();
    const int64_t read = node_cache.blocks_read, mapped = node_cache.blocks_mapped;
    const int64_t unlocked = st.reads_unlocked, retried = st.reads_retried;
    EXPECT_GT(mapped, 0);
    switch (c.meanwhile) {
      case Meanwhile::Nothing:
        ASSERT_EQ(read_by_key(reader, r.list, "00599"), 0);
        EXPECT_GT(node_cache.blocks_mapped, mapped);
        EXPECT_EQ(st.reads_unlocked - unlocked, 1);
        break;
      case Meanwhile::AnotherOpenAdds:
        plat::run_before_next_read([&] { add(writer, "00600", "new"); });
        ASSERT_EQ(read_by_key(reader, r.list, "00600"), 0);
        EXPECT_STREQ(r.data, "new      ");
        EXPECT_EQ(st.reads_retried - retried, 1);
        break;
      case Meanwhile::CutByHand:
        ASSERT_EQ(truncate(path("F.ISI").c_str(), 4096), 0);
        EXPECT_EQ(fatal_of([&] { read_by_key(reader, r.list, "00599"); }), kFatalIo);
        break;
    }
    EXPECT_EQ(node_cache.blocks_read, read);
  }
}

}  // namespace
}  // namespace dbs
