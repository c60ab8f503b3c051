// Record holds between programs: taken atomically, refused while the holder lives, and free
// again when the holder dies without releasing.
#include "tests/support/concurrency_fixture.h"

namespace dbs {
namespace {

class HoldTest : public ConcurrencyTest {
 protected:
  void SetUp() override {
    ConcurrencyTest::SetUp();
    make_pair("F", kKey);
    IxFile f;
    open_shared(f);
    for (const char* k : {"A", "B", "C"}) {
      TestRecord r(k, data_for(k).c_str());
      add_record(f, r.list, r.key);
    }
    close_all(1);
  }
  // The hold byte of key B's record (the second record) as it is on disk.
  char hold_byte_of_b() const { return read_file("F.TXT")[kRec + 2]; }
};

int read_byte(int fd) {
  char c = 0;
  return read(fd, &c, 1) == 1 ? c : -1;
}

TEST_F(HoldTest, EightProcessesRaceForOneRecordAndExactlyOneWins) {
  constexpr int kRacers = 8;
  int go[2], results[2], release[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(results), 0);
  ASSERT_EQ(pipe(release), 0);
  for (int i = 0; i < kRacers; ++i) {
    spawn([&] {
      close(go[1]);
      close(results[0]);
      close(release[1]);
      IxFile f;
      if (register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI") != 0) return 3;
      TestRecord r;
      read_byte(go[0]);  // all start together when the parent closes the pipe
      char won = lock_record(f, r.list, "B") == 0 ? 'W' : 'L';
      if (write(results[1], &won, 1) != 1) return 4;
      read_byte(release[0]);  // everybody, the winner too, stays until all have tried
      return 0;
    });
  }
  close(go[0]);
  close(results[1]);
  close(release[0]);
  close(go[1]);
  int winners = 0, answers = 0;
  for (int c; answers < kRacers && (c = read_byte(results[0])) > 0; ++answers) {
    winners += c == 'W';
  }
  close(release[1]);
  close(results[0]);
  while (!children_.empty()) EXPECT_EQ(wait_child(children_.front()), 0);
  EXPECT_EQ(answers, kRacers);
  EXPECT_EQ(winners, 1);
}

TEST_F(HoldTest, HoldOfAKilledProgramIsFreeAndAnotherProgramChangesTheRecord) {
  int ready[2], never[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(never), 0);
  pid_t holder = spawn([&] {
    close(ready[0]);
    close(never[1]);
    IxFile f;
    if (register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI") != 0) return 3;
    TestRecord r;
    if (read_by_key(f, r.list, "B") != 0 || lock_record(f, r.list, "") != 0) return 4;
    char c = 'H';
    if (write(ready[1], &c, 1) != 1) return 5;
    read_byte(never[0]);
    return 0;
  });
  close(ready[1]);
  close(never[0]);
  ASSERT_EQ(read_byte(ready[0]), 'H');

  IxFile f;
  open_shared(f);
  TestRecord r;
  // Live: the reader sees the hold and cannot take it.
  EXPECT_EQ(hold_byte_of_b(), kHoldHeld);
  ASSERT_EQ(read_by_key(f, r.list, "B"), 0);
  EXPECT_EQ(r.prefix[0], kHoldHeld);
  EXPECT_EQ(lock_record(f, r.list, "B"), -1);

  kill(holder, SIGKILL);
  EXPECT_EQ(wait_child(holder), -SIGKILL);
  close(never[1]);
  close(ready[0]);
  EXPECT_EQ(hold_byte_of_b(), kHoldHeld);  // nobody released it...
  ASSERT_EQ(read_by_key(f, r.list, "B"), 0);
  EXPECT_EQ(r.prefix[0], kHoldFree);       // ...but reading it heals it
  EXPECT_EQ(hold_byte_of_b(), kHoldFree);

  ASSERT_EQ(lock_record(f, r.list, ""), 0);
  std::snprintf(r.data, sizeof r.data, "%-9.9s", "changed");
  rewrite_current(f, r.list);
  // Our own hold is no stale hold, and a second open sees it as live.
  ASSERT_EQ(read_by_key(f, r.list, "B"), 0);
  EXPECT_EQ(r.prefix[0], kHoldHeld);
  IxFile other;
  ASSERT_EQ(register_indexed(other, path("F"), kRec, kKey, "TXT", "ISI"), 0);
  TestRecord o;
  ASSERT_EQ(read_by_key(other, o.list, "B"), 0);
  EXPECT_EQ(o.prefix[0], kHoldHeld);
  EXPECT_EQ(lock_record(other, o.list, "B"), -1);
  ASSERT_EQ(unlock_record(f, r.list, ""), 0);
  EXPECT_EQ(lock_record(other, o.list, "B"), 0);
  ASSERT_EQ(unlock_record(other, o.list, ""), 0);
  close_all(1);
  EXPECT_EQ(read_file("F.TXT").substr(kRec + 2, kRec + 2),
            "Y  0  B    changed  \r\n");
}

// A hold byte left in the file with no program behind it is healed by every kind of read.
TEST_F(HoldTest, AClaimOnAFlagByteIsSeenByOtherOpensAndEndsWithItsReleaseOrClose) {
  IxFile mine, other;
  open_shared(mine);
  open_shared(other);
  TestRecord r, seen;
  ASSERT_EQ(read_by_key(mine, r.list, "B"), 0);
  ASSERT_EQ(read_by_key(other, seen.list, "B"), 0);
  constexpr int kFlag = 12;  // a byte of the data field, not the hold byte
  ASSERT_EQ(claim_current(mine, kFlag), 0);
  EXPECT_TRUE(claimed_by_other(other, kFlag));
  EXPECT_FALSE(claimed_by_other(mine, kFlag));
  EXPECT_EQ(claim_current(other, kFlag), -1);
  // The claim is not a hold: the record's hold byte stays as written, and another open may
  // hold the record.
  rewrite_current(mine, r.list);
  EXPECT_EQ(hold_byte_of_b(), 'Y');
  EXPECT_FALSE(claimed_by_other(other, 0));
  ASSERT_EQ(lock_record(other, seen.list, "B"), 0);
  ASSERT_EQ(unlock_record(other, seen.list, "B"), 0);

  release_claim(mine);
  EXPECT_FALSE(claimed_by_other(other, kFlag));
  ASSERT_EQ(claim_current(mine, kFlag), 0);
  close_indexed(mine);
  ASSERT_EQ(read_by_key(other, seen.list, "B"), 0);
  EXPECT_FALSE(claimed_by_other(other, kFlag));
  close_all(1);
}

TEST_F(HoldTest, LeftoverHoldByteIsHealedByEveryRead) {
  using Read = std::function<char(IxFile&, TestRecord&)>;
  const std::vector<std::pair<const char*, Read>> reads = {
      {"read_by_key", [](IxFile& f, TestRecord& r) {
         return read_by_key(f, r.list, "B") == 0 ? r.prefix[0] : '?';
       }},
      {"read_flag_by_key", [](IxFile& f, TestRecord& r) {
         return read_flag_by_key(f, r.list, "B") == 0 ? r.prefix[0] : '?';
       }},
      {"read_next", [](IxFile& f, TestRecord& r) {
         read_by_key(f, r.list, "A");
         return read_next(f, r.list) == 0 ? r.prefix[0] : '?';
       }},
      {"read_next_seq", [](IxFile& f, TestRecord& r) {
         rewind_file(f);
         read_next_seq(f, r.list);
         return read_next_seq(f, r.list) == 0 ? r.prefix[0] : '?';
       }},
      {"SeqReader", [](IxFile& f, TestRecord& r) {
         rewind_file(f);
         SeqReader reader(f);
         reader.next(r.list);
         return reader.next(r.list) == 0 ? r.prefix[0] : '?';
       }},
  };
  for (const auto& [name, read] : reads) {
    SCOPED_TRACE(name);
    patch_file("F.TXT", kRec + 2, "N");
    IxFile f;
    open_shared(f);
    TestRecord r;
    EXPECT_EQ(read(f, r), kHoldFree);
    EXPECT_EQ(hold_byte_of_b(), kHoldFree);
    close_all(1);
  }
}

// A hold whose hold byte cannot be written is no hold: its record lock goes again, and a hold
// the file had on another record stays as it was.
TEST_F(HoldTest, FailedHoldWriteLeavesNoRecordLockBehind) {
  IxFile f;
  open_shared(f);
  TestRecord r;
  ASSERT_EQ(lock_record(f, r.list, "A"), 0);
  plat::fail_write_after(1);
  EXPECT_EQ(fatal_of([&] { lock_record(f, r.list, "B"); }), 7);
  plat::fail_write_after(0);
  EXPECT_EQ(hold_byte_of_b(), kHoldFree);

  IxFile other;
  ASSERT_EQ(register_indexed(other, path("F"), kRec, kKey, "TXT", "ISI"), 0);
  TestRecord o;
  EXPECT_EQ(lock_record(other, o.list, "B"), 0);
  EXPECT_EQ(lock_record(other, o.list, "A"), -1);  // still held by f
  ASSERT_EQ(unlock_record(f, r.list, ""), 0);
  EXPECT_EQ(read_file("F.TXT")[0], kHoldFree);
  EXPECT_EQ(lock_record(other, o.list, "A"), 0);
  close_all(1);
}

// A record that another program deleted (blanked) while this one held it stays blank: neither
// the release nor a new hold writes a hold byte into it.
TEST_F(HoldTest, HoldOnARecordDeletedMeanwhileNeverRevivesIt) {
  IxFile f;
  open_shared(f);
  TestRecord r;
  ASSERT_EQ(read_by_key(f, r.list, "B"), 0);
  ASSERT_EQ(lock_record(f, r.list, ""), 0);
  IxFile other;
  ASSERT_EQ(register_indexed(other, path("F"), kRec, kKey, "TXT", "ISI"), 0);
  ASSERT_GE(delete_by_key(other, "B"), 0);
  const std::string blank = std::string(kRec, '\0') + "\r\n";
  EXPECT_EQ(unlock_record(f, r.list, ""), 0);
  EXPECT_EQ(read_file("F.TXT").substr(kRec + 2, kRec + 2), blank);
  EXPECT_EQ(lock_record(f, r.list, ""), -1);  // the current record is gone
  EXPECT_EQ(read_file("F.TXT").substr(kRec + 2, kRec + 2), blank);
  close_all(1);
}

// Closing a file ends its hold (the record lock goes with the handle): another program may
// take the record, and the first file's later release must not undo that program's hold.
TEST_F(HoldTest, ClosedFileNoLongerOwnsItsHold) {
  IxFile f;
  open_shared(f);
  TestRecord r;
  ASSERT_EQ(lock_record(f, r.list, "B"), 0);
  close_indexed(f);
  IxFile other;
  ASSERT_EQ(register_indexed(other, path("F"), kRec, kKey, "TXT", "ISI"), 0);
  TestRecord o;
  ASSERT_EQ(lock_record(other, o.list, "B"), 0);
  EXPECT_EQ(unlock_record(f, r.list, "B"), 0);
  EXPECT_EQ(hold_byte_of_b(), kHoldHeld);
  EXPECT_EQ(lock_record(f, r.list, "B"), -1);
  close_all(1);
}

// A rewrite from a copy read before another program took its hold keeps that hold byte.
TEST_F(HoldTest, RewriteKeepsTheHoldByteOfAnotherLiveHolder) {
  IxFile f, other;
  open_shared(f);
  ASSERT_EQ(register_indexed(other, path("F"), kRec, kKey, "TXT", "ISI"), 0);
  TestRecord r, o;
  ASSERT_EQ(read_by_key(f, r.list, "B"), 0);
  ASSERT_EQ(r.prefix[0], kHoldFree);
  ASSERT_EQ(lock_record(other, o.list, "B"), 0);
  std::snprintf(r.data, sizeof r.data, "%-9.9s", "changed");
  rewrite_current(f, r.list);
  EXPECT_EQ(hold_byte_of_b(), kHoldHeld);
  EXPECT_EQ(read_file("F.TXT").substr(kRec + 3, kRec - 1), r.bytes().substr(1, kRec - 1));
  ASSERT_EQ(unlock_record(other, o.list, ""), 0);
  rewrite_current(f, r.list);  // no hold left: the copy's byte goes in
  EXPECT_EQ(hold_byte_of_b(), kHoldFree);
  close_all(1);
}

}  // namespace
}  // namespace dbs
