// Record operations on indexed files: packing, reading by key and in key order, adding,
// rewriting, deleting, the hold flag, and damaged data.
#include <functional>
#include <vector>

#include "storage/datafile_check.h"
#include "tests/support/ixfile_fixture.h"

namespace dbs {
namespace {

constexpr int kRec = TestRecord::kLength;
constexpr int kBlock = kRec + 2;

TEST(PackRecord, StoresOnlyStoredKindsAndStopsAtWidthZero) {
  char a[4] = "abc", skip[3] = "zz", b[3] = "de", after[4] = "nop";
  const FieldDesc list[] = {
      {a, 3, 'I'}, {skip, 2, 'X'}, {b, 2, 'k'}, {nullptr, 0, 'I'}, {after, 3, 'I'}};
  ASSERT_EQ(pack_record(list), 7);
  EXPECT_EQ(std::string(record_buffer(), 7), "abcde\r\n");

  std::memcpy(record_buffer(), "QRSTU", 5);
  char a2[4] = "---", skip2[3] = "!!", b2[3] = "--", after2[4] = "---";
  const FieldDesc back[] = {
      {a2, 3, 'I'}, {skip2, 2, 'X'}, {b2, 2, 'k'}, {nullptr, 0, 'I'}, {after2, 3, 'I'}};
  unpack_record(back);
  EXPECT_STREQ(a2, "QRS");
  EXPECT_STREQ(b2, "TU");
  EXPECT_STREQ(skip2, "!!");   // skipped kind untouched
  EXPECT_STREQ(after2, "---");  // behind the end mark
}

TEST(PackRecord, StoredKinds) {
  for (char k : std::string("IKDikd")) EXPECT_TRUE(is_stored_kind(k)) << k;
  for (char k : std::string("PSVNAx 0")) EXPECT_FALSE(is_stored_kind(k)) << k;
}

class IndexedFileTest : public IxFileTest {
 protected:
  void open_pair(int dupflag = 0, const std::string& data = "") {
    make_pair("F", TestRecord::kKeyLength, dupflag, data);
    ASSERT_EQ(register_indexed(file_, path("F"), kRec, TestRecord::kKeyLength, "TXT", "ISI"), 0);
  }
  void add(const char* key, const char* data) {
    TestRecord r(key, data);
    add_record(file_, r.list, r.key);
  }
  // Walks the index forward from the start and returns the keys seen.
  std::string walk_forward() {
    std::string keys;
    rewind_file(file_);
    while (read_next(file_, got_.list) == 0) keys += std::string(got_.key) + "|";
    return keys;
  }
  IxFile file_;
  TestRecord got_;
};

TEST_F(IndexedFileTest, AddedRecordsAreStoredExactlyAndFoundByKey) {
  open_pair();
  add("B", "two");
  add("A", "one");
  EXPECT_EQ(read_file("F.TXT"), TestRecord("B", "two").bytes() + TestRecord("A", "one").bytes());
  EXPECT_EQ(file_.current_position, kBlock);

  ASSERT_EQ(read_by_key(file_, got_.list, "B    "), 0);
  EXPECT_STREQ(got_.data, "two      ");
  EXPECT_STREQ(got_.note, "xyz");
  EXPECT_EQ(file_.current_position, 0);
  EXPECT_EQ(read_by_key(file_, got_.list, "C    "), -1);
}

TEST_F(IndexedFileTest, ShortKeyFindsBlankPaddedKey) {
  open_pair();
  add("AB", "padded");  // stored as "AB   "
  ASSERT_EQ(read_by_key(file_, got_.list, "AB"), 0);
  EXPECT_STREQ(got_.data, "padded   ");
  // A key given short to add_record is padded too, so both spellings meet.
  TestRecord r("CD", "short");
  add_record(file_, r.list, "CD");
  EXPECT_EQ(read_by_key(file_, got_.list, "CD   "), 0);
  EXPECT_EQ(read_by_key(file_, got_.list, "A"), -1);
}

TEST_F(IndexedFileTest, AppendOverwritesClosingCtrlZ) {
  open_pair(0, TestRecord("A", "old").bytes() + "\x1a");
  add("B", "new");
  EXPECT_EQ(file_.current_position, kBlock);
  EXPECT_EQ(read_file("F.TXT"), TestRecord("A", "old").bytes() + TestRecord("B", "new").bytes());
}

// Adds taken back by deletes leave blank records at the end; cutting them restores the file
// as it was (a closing Ctrl-Z that the first add wrote over excepted), and a record that
// another program appended after them stops the cut.
TEST_F(IndexedFileTest, CutBlankTailRemovesOnlyTheTakenBackRecords) {
  struct Case {
    const char* name;
    std::string before;
    bool other_appends;
    std::string after;
  };
  const std::string a = TestRecord("A", "old").bytes();
  const Case cases[] = {
      {"plain", a, false, a},
      {"closing Ctrl-Z", a + "\x1a", false, a},
      {"empty file", "", false, ""},
      {"another program's record last", a, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ixfile_reset();
    open_pair(0, c.before);
    const int32_t keep = seek_end(file_);
    add("B", "new");
    add("C", "new");
    if (c.other_appends) add("D", "other");
    delete_by_key(file_, "C");
    delete_by_key(file_, "B");
    cut_blank_tail(file_, keep);
    if (c.other_appends) {
      EXPECT_EQ(read_file("F.TXT"), a + blank_record(kRec) + blank_record(kRec) +
                                        TestRecord("D", "other").bytes());
    } else {
      EXPECT_EQ(read_file("F.TXT"), c.after);
    }
  }
}

// An open keeps the data file's length between its own appends; another open that changes
// the length meanwhile (by an add, an append without an index entry or a cut) makes it look
// again, so that the next add lands at the true end: nothing overwritten, no gap.
TEST_F(IndexedFileTest, AnAddAfterAnotherOpenChangedTheLengthLandsAtTheEnd) {
  struct Case {
    const char* name;
    std::function<void(IxFile&)> other;
    std::string between;  // what the other open leaves after A
  };
  const std::string b = TestRecord("B", "other").bytes();
  const Case cases[] = {
      {"add", [](IxFile& o) {
         TestRecord r("B", "other");
         add_record(o, r.list, r.key);
       }, b},
      {"append without an index entry", [](IxFile& o) {
         TestRecord r("B", "other");
         append_seq(o, r.list);
       }, b},
      // The blank record is this open's, so that the length it keeps includes it.
      {"cut of blank records", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ixfile_reset();
    open_pair();
    add("A", "mine");
    IxFile other;
    ASSERT_EQ(register_indexed(other, path("F"), kRec, TestRecord::kKeyLength, "TXT", "ISI"), 0);
    if (c.other) {
      c.other(other);
    } else {
      const int32_t keep = seek_end(other);
      add("B", "mine");
      delete_by_key(file_, "B");
      cut_blank_tail(other, keep);
    }
    add("C", "mine");
    EXPECT_EQ(read_file("F.TXT"),
              TestRecord("A", "mine").bytes() + c.between + TestRecord("C", "mine").bytes());
    ASSERT_EQ(read_by_key(file_, got_.list, "C"), 0);
    EXPECT_STREQ(got_.data, "mine     ");
  }
}

TEST_F(IndexedFileTest, DuplicateKeyWritesNothingAndIsFatal10) {
  open_pair();
  add("K", "first");
  EXPECT_EQ(fatal_of([&] { add("K", "second"); }), 10);
  EXPECT_EQ(read_file("F.TXT"), TestRecord("K", "first").bytes());
  ASSERT_EQ(read_by_key(file_, got_.list, "K"), 0);
  EXPECT_STREQ(got_.data, "first    ");
}

// add_records takes as many records as one change record carries and stops before a key
// the index holds; with that key first the run is refused whole, as add_record refuses it.
TEST_F(IndexedFileTest, AddRecordsStopsBeforeATakenKeyAndAtTheChangeRecordsSize) {
  open_pair();
  add("K", "first");
  std::vector<std::string> texts, keys;
  for (const char* k : {"A", "B", "K", "L"}) {
    TestRecord r(k, "run");
    texts.push_back(r.bytes().substr(0, kRec));
    keys.emplace_back(k);
  }
  // Many more records than one run carries, all past the last key.
  for (int i = 0; i < 2000; ++i) {
    char k[8];
    std::snprintf(k, sizeof k, "Z%04d", i);
    texts.push_back(TestRecord(k, "many").bytes().substr(0, kRec));
    keys.emplace_back(k);
  }
  std::vector<const char*> tp, kp;
  for (size_t i = 0; i < texts.size(); ++i) {
    tp.push_back(texts[i].c_str());
    kp.push_back(keys[i].c_str());
  }
  EXPECT_EQ(add_records(file_, tp.data(), kp.data(), 4), 2);
  EXPECT_EQ(fatal_of([&] { add_records(file_, tp.data() + 2, kp.data() + 2, 2); }), 10);
  EXPECT_EQ(walk_forward(), "A    |B    |K    |");
  EXPECT_EQ(read_file("F.TXT"), TestRecord("K", "first").bytes() + TestRecord("A", "run").bytes() +
                                    TestRecord("B", "run").bytes());
  EXPECT_EQ(add_records(file_, tp.data() + 3, kp.data() + 3, 1), 1);
  int added = 0;
  for (int left = 2000; left > 0;) {
    const int n = add_records(file_, tp.data() + 4 + (2000 - left), kp.data() + 4 + (2000 - left), left);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, 2000);  // a run is bounded by what one change record carries
    left -= n;
    added += n;
  }
  EXPECT_EQ(added, 2000);
  close_indexed(file_);
  std::string report;
  EXPECT_TRUE(check_data_file(path("F.TXT").c_str(), path("F.ISI").c_str(), kRec,
                              TestRecord::kKeyLength, report))
      << report;
}

TEST_F(IndexedFileTest, KeyOrderWalkAcrossBothEnds) {
  open_pair();
  for (const char* k : {"D", "B", "E", "A", "C"}) add(k, k);
  EXPECT_EQ(walk_forward(), "A    |B    |C    |D    |E    |");
  // Past the end the cursor has no position: the next step forward starts at the first key
  // again, a step backward from a rewound file at the last.
  ASSERT_EQ(read_next(file_, got_.list), 0);
  EXPECT_STREQ(got_.key, "A    ");
  rewind_file(file_);
  ASSERT_EQ(read_prev(file_, got_.list), 0);
  EXPECT_STREQ(got_.key, "E    ");

  ASSERT_EQ(read_by_key(file_, got_.list, "A"), 0);
  EXPECT_EQ(read_prev(file_, got_.list), -1);
  ASSERT_EQ(read_by_key(file_, got_.list, "C"), 0);
  ASSERT_EQ(read_next(file_, got_.list), 0);
  EXPECT_STREQ(got_.key, "D    ");
  ASSERT_EQ(read_prev(file_, got_.list), 0);
  EXPECT_STREQ(got_.key, "C    ");
  // A failed lookup on a unique index leaves the cursor before the next greater key.
  ASSERT_EQ(read_by_key(file_, got_.list, "BB"), -1);
  ASSERT_EQ(read_next(file_, got_.list), 0);
  EXPECT_STREQ(got_.key, "C    ");
}

TEST_F(IndexedFileTest, RewriteCurrentInPlaceAndWithoutCurrentIsFatal9) {
  open_pair();
  add("A", "one");
  add("B", "two");
  ASSERT_EQ(read_by_key(file_, got_.list, "A"), 0);
  std::memcpy(got_.data, "ONE!     ", 9);
  rewrite_current(file_, got_.list);
  EXPECT_EQ(read_file("F.TXT"), TestRecord("A", "ONE!").bytes() + TestRecord("B", "two").bytes());

  rewind_file(file_);
  EXPECT_EQ(fatal_of([&] { rewrite_current(file_, got_.list); }), 9);
}

TEST_F(IndexedFileTest, DeleteBlanksRecordAndDropsKey) {
  open_pair();
  add("A", "one");
  add("B", "two");
  add("C", "three");
  EXPECT_EQ(delete_by_key(file_, "B"), kBlock);
  EXPECT_EQ(read_file("F.TXT").substr(kBlock, kBlock), blank_record(kRec));
  EXPECT_EQ(read_by_key(file_, got_.list, "B"), -1);
  EXPECT_EQ(delete_by_key(file_, "B"), -1);
  EXPECT_EQ(walk_forward(), "A    |C    |");
  // Changing a key: delete the old, add under the new one at the end of the file.
  EXPECT_EQ(delete_by_key(file_, "A    "), 0);
  add("Z", "one");
  EXPECT_EQ(walk_forward(), "C    |Z    |");
  EXPECT_EQ(file_.block_count, 4);
}

// A key move in place: the record keeps its position, its entry goes from the old key to the
// new one, and a key-order walk goes on after the place the record left.
TEST_F(IndexedFileTest, MoveCurrentKeyKeepsThePositionAndTheWalk) {
  open_pair();
  for (const char* k : {"A", "C", "E", "G"}) add(k, k);
  const std::string before = read_file("F.TXT");
  rewind_file(file_);
  ASSERT_EQ(read_next(file_, got_.list), 0);
  ASSERT_EQ(read_next(file_, got_.list), 0);
  ASSERT_STREQ(got_.key, "C    ");
  // Onto a key that is taken, or onto its own: nothing moves; its own is only rewritten.
  got_.set("E", "moved");
  EXPECT_EQ(move_current_key(file_, got_.list, "C", "E"), -1);
  EXPECT_EQ(read_file("F.TXT"), before);
  got_.set("C", "same");
  EXPECT_EQ(move_current_key(file_, got_.list, "C    ", "C"), 0);
  EXPECT_EQ(read_file("F.TXT").substr(kBlock, kBlock), TestRecord("C", "same").bytes());
  // Ahead of the walk: met again at the new key.
  got_.set("F", "moved");
  EXPECT_EQ(move_current_key(file_, got_.list, "C", "F"), 0);
  EXPECT_EQ(read_file("F.TXT").substr(kBlock, kBlock), TestRecord("F", "moved").bytes());
  EXPECT_EQ(read_file("F.TXT").size(), before.size());
  std::string rest;
  while (read_next(file_, got_.list) == 0) rest += std::string(got_.key) + "|";
  EXPECT_EQ(rest, "E    |F    |G    |");
  // Behind the walk: not met again.
  ASSERT_EQ(read_by_key(file_, got_.list, "E"), 0);
  got_.set("B", "back");
  EXPECT_EQ(move_current_key(file_, got_.list, "E", "B"), 0);
  ASSERT_EQ(read_next(file_, got_.list), 0);
  EXPECT_STREQ(got_.key, "F    ");
  EXPECT_EQ(walk_forward(), "A    |B    |F    |G    |");
  ASSERT_EQ(read_by_key(file_, got_.list, "E"), -1);

  // An entry of the new key whose record is blank names nothing and gives way.
  add("H", "h");
  patch_file("F.TXT", 4 * kBlock, std::string(kRec, '\0'));
  ASSERT_EQ(read_by_key(file_, got_.list, "G"), 0);
  got_.set("H", "moved");
  EXPECT_EQ(move_current_key(file_, got_.list, "G", "H"), 0);
  EXPECT_EQ(walk_forward(), "A    |B    |F    |H    |");

  rewind_file(file_);
  EXPECT_EQ(fatal_of([&] { move_current_key(file_, got_.list, "A", "Z"); }), 9);
}

// Another open of the pair holds the record, or deleted it after it was read: the move
// writes nothing (and does not bring a deleted record back).
TEST_F(IndexedFileTest, MoveCurrentKeyOfARecordHeldOrDeletedElsewhereWritesNothing) {
  open_pair();
  add("A", "one");
  add("B", "two");
  IxFile other;
  ASSERT_EQ(register_indexed(other, path("F"), kRec, TestRecord::kKeyLength, "TXT", "ISI"), 0);
  TestRecord held;
  ASSERT_EQ(lock_record(other, held.list, "A"), 0);
  ASSERT_EQ(read_by_key(file_, got_.list, "A"), 0);
  const std::string before = read_file("F.TXT");
  got_.set("C", "one");
  EXPECT_EQ(move_current_key(file_, got_.list, "A", "C"), -2);
  EXPECT_EQ(read_file("F.TXT"), before);
  ASSERT_EQ(unlock_record(other, held.list, "A"), 0);

  ASSERT_EQ(read_by_key(file_, got_.list, "B"), 0);
  ASSERT_EQ(delete_by_key(other, "B"), kBlock);
  got_.set("C", "two");
  EXPECT_EQ(move_current_key(file_, got_.list, "B", "C"), -2);
  EXPECT_EQ(read_file("F.TXT").substr(kBlock, kBlock), blank_record(kRec));
  EXPECT_EQ(walk_forward(), "A    |");
}

// The checked writes against what another open of the pair did to record A after this open
// read it: each call compares the record as stored with the copy read (the hold byte left
// out) in the step of its write, and writes only on an unchanged record.
enum class Checked { kCheck, kRewrite, kMove, kDelete };
enum class Meanwhile { kNothing, kHoldByteOnly, kChanged, kHeld, kDeleted };

TEST_F(IndexedFileTest, CheckedWritesActOnlyOnTheRecordAsRead) {
  const char* const op_names[] = {"check", "rewrite", "move", "delete"};
  const char* const meanwhile_names[] = {"nothing", "hold byte only", "changed", "held",
                                         "deleted"};
  for (Checked op : {Checked::kCheck, Checked::kRewrite, Checked::kMove, Checked::kDelete}) {
    for (Meanwhile m : {Meanwhile::kNothing, Meanwhile::kHoldByteOnly, Meanwhile::kChanged,
                        Meanwhile::kHeld, Meanwhile::kDeleted}) {
      SCOPED_TRACE(std::string(op_names[static_cast<int>(op)]) + " after " +
                   meanwhile_names[static_cast<int>(m)]);
      ixfile_reset();
      open_pair();
      add("A", "one");
      add("B", "two");
      IxFile other;
      ASSERT_EQ(register_indexed(other, path("F"), kRec, TestRecord::kKeyLength, "TXT", "ISI"), 0);
      TestRecord theirs;
      ASSERT_EQ(read_by_key(file_, got_.list, "A"), 0);
      std::string seen = TestRecord("A", "one").bytes().substr(0, kRec);
      switch (m) {
        case Meanwhile::kNothing:
          break;
        case Meanwhile::kHoldByteOnly:
          patch_file("F.TXT", 0, "N");  // left by a program that died
          break;
        case Meanwhile::kChanged:
          ASSERT_EQ(read_by_key(other, theirs.list, "A"), 0);
          theirs.set("A", "theirs");
          rewrite_current(other, theirs.list);
          break;
        case Meanwhile::kHeld:
          ASSERT_EQ(lock_record(other, theirs.list, "A"), 0);
          break;
        case Meanwhile::kDeleted:
          ASSERT_EQ(delete_by_key(other, "A"), 0);
          break;
      }
      const std::string before = read_file("F.TXT");
      auto call = [&] {
        switch (op) {
          case Checked::kCheck:
            return check_current(file_, got_.list, seen);
          case Checked::kRewrite:
            got_.set("A", "mine");
            return rewrite_current_checked(file_, got_.list, seen);
          case Checked::kMove:
            got_.set("C", "mine");
            return move_current_key_checked(file_, got_.list, "A", "C", seen);
          case Checked::kDelete:
            return delete_current_checked(file_, got_.list, "A", seen);
        }
        return 99;
      };
      const int r = call();
      const bool unchanged = m == Meanwhile::kNothing || m == Meanwhile::kHoldByteOnly;
      int expected = kRecordWritten;
      if (m == Meanwhile::kChanged) expected = kRecordChanged;
      if (m == Meanwhile::kDeleted) expected = kRecordGone;
      if (m == Meanwhile::kHeld && op != Checked::kCheck) expected = kRecordNotFree;
      EXPECT_EQ(r, expected);
      EXPECT_EQ(file_.current_position, 0);
      if (!unchanged || op == Checked::kCheck) {
        EXPECT_EQ(read_file("F.TXT"), before) << "nothing written";
      } else {
        const std::string a = read_file("F.TXT").substr(0, kBlock);
        if (op == Checked::kRewrite) {
          EXPECT_EQ(a, TestRecord("A", "mine").bytes());
        }
        if (op == Checked::kMove) {
          EXPECT_EQ(a, TestRecord("C", "mine").bytes());
          EXPECT_EQ(walk_forward(), "B    |C    |");
        }
        if (op == Checked::kDelete) {
          EXPECT_EQ(a, blank_record(kRec));
          EXPECT_EQ(walk_forward(), "B    |");
        }
      }
      if (m == Meanwhile::kChanged) {
        // The stored record is the caller's copy now, and the call goes through on it.
        EXPECT_STREQ(got_.data, "theirs   ");
        EXPECT_EQ(seen, TestRecord("A", "theirs").bytes().substr(0, kRec));
        EXPECT_EQ(call(), kRecordWritten);
        if (op == Checked::kRewrite) {
          EXPECT_EQ(read_file("F.TXT").substr(0, kBlock), TestRecord("A", "mine").bytes());
        }
      }
      if (m == Meanwhile::kHeld) {
        ASSERT_EQ(unlock_record(other, theirs.list, "A"), 0);
      }
    }
  }
}

// A delete names the entry of the current record among duplicates, and refuses a key whose
// entries do not name it; a move onto a taken key after the comparison passed writes nothing.
TEST_F(IndexedFileTest, CheckedDeleteTakesTheCurrentRecordsEntryAndCheckedMoveATakenKeyNothing) {
  open_pair(1);
  add("K", "first");
  add("K", "second");
  add("M", "other");
  ASSERT_EQ(read_by_key(file_, got_.list, "K"), 0);
  ASSERT_EQ(read_next(file_, got_.list), 0);
  ASSERT_STREQ(got_.data, "second   ");
  std::string seen = TestRecord("K", "second").bytes().substr(0, kRec);
  EXPECT_EQ(delete_current_checked(file_, got_.list, "M", seen), kRecordNotFree);
  EXPECT_EQ(delete_current_checked(file_, got_.list, "K", seen), kRecordWritten);
  EXPECT_EQ(read_file("F.TXT").substr(kBlock, kBlock), blank_record(kRec));
  ASSERT_EQ(read_by_key(file_, got_.list, "K"), 0);
  EXPECT_STREQ(got_.data, "first    ");
  ASSERT_EQ(read_next(file_, got_.list), 0);
  EXPECT_STREQ(got_.data, "other    ");
  EXPECT_EQ(read_next(file_, got_.list), -1);

  ixfile_reset();
  open_pair();
  add("A", "one");
  add("B", "two");
  ASSERT_EQ(read_by_key(file_, got_.list, "A"), 0);
  seen = TestRecord("A", "one").bytes().substr(0, kRec);
  const std::string unique_before = read_file("F.TXT");
  got_.set("B", "one");
  EXPECT_EQ(move_current_key_checked(file_, got_.list, "A", "B", seen), kRecordKeyTaken);
  EXPECT_EQ(read_file("F.TXT"), unique_before);
  rewind_file(file_);
  EXPECT_EQ(fatal_of([&] { delete_current_checked(file_, got_.list, "A", seen); }), 9);
}

TEST_F(IndexedFileTest, BlankRecordBehindIndexEntryIsAbsent) {
  open_pair();
  add("A", "one");
  add("B", "two");
  add("C", "three");
  patch_file("F.TXT", kBlock, std::string(kRec, '\0'));
  EXPECT_EQ(read_by_key(file_, got_.list, "B"), -1);
  // A walk steps over it in both directions instead of ending there.
  EXPECT_EQ(walk_forward(), "A    |C    |");
  ASSERT_EQ(read_by_key(file_, got_.list, "C"), 0);
  ASSERT_EQ(read_prev(file_, got_.list), 0);
  EXPECT_STREQ(got_.key, "A    ");
}

TEST_F(IndexedFileTest, HoldFlagLockAndUnlock) {
  open_pair();
  add("A", "one");
  add("B", "two");
  char flag[2] = "?";
  const FieldDesc flag_list[] = {{flag, 1, 'I'}, {nullptr, 0, 0}};

  EXPECT_EQ(unlock_record(file_, got_.list, ""), 0);  // not held: nothing written
  EXPECT_EQ(read_file("F.TXT")[kBlock], 'Y');

  ASSERT_EQ(lock_record(file_, got_.list, "B"), 0);
  EXPECT_EQ(read_file("F.TXT")[kBlock], 'N');
  ASSERT_EQ(read_flag_by_key(file_, flag_list, "B"), 0);
  EXPECT_EQ(flag[0], 'N');
  EXPECT_EQ(flag[1], '\0');
  EXPECT_EQ(file_.current_position, kBlock);
  ASSERT_EQ(unlock_record(file_, got_.list, ""), 0);  // the remembered record
  EXPECT_EQ(read_file("F.TXT")[kBlock], 'Y');

  // An empty key locks the current record; unlocking by key works as well.
  ASSERT_EQ(read_by_key(file_, got_.list, "A"), 0);
  ASSERT_EQ(lock_record(file_, got_.list, ""), 0);
  EXPECT_EQ(read_file("F.TXT")[0], 'N');
  EXPECT_EQ(unlock_record(file_, got_.list, "Q"), -1);
  ASSERT_EQ(unlock_record(file_, got_.list, "A"), 0);
  EXPECT_EQ(read_file("F.TXT")[0], 'Y');

  EXPECT_EQ(lock_record(file_, got_.list, "Q"), -1);
  EXPECT_EQ(read_flag_by_key(file_, flag_list, "Q"), -1);
  rewind_file(file_);
  EXPECT_EQ(lock_record(file_, got_.list, ""), -1);  // no current record
}

TEST_F(IndexedFileTest, DuplicatesReadAndDeleteTheLowestPosition) {
  open_pair(1);
  add("K", "first");
  add("K", "second");
  add("M", "other");
  ASSERT_EQ(read_by_key(file_, got_.list, "K"), 0);
  EXPECT_STREQ(got_.data, "first    ");
  ASSERT_EQ(read_next(file_, got_.list), 0);
  EXPECT_STREQ(got_.data, "second   ");
  // A failed lookup with duplicates continues at the first greater key.
  ASSERT_EQ(read_by_key(file_, got_.list, "L"), -1);
  ASSERT_EQ(read_next(file_, got_.list), 0);
  EXPECT_STREQ(got_.key, "M    ");

  EXPECT_EQ(delete_by_key(file_, "K"), 0);
  ASSERT_EQ(read_by_key(file_, got_.list, "K"), 0);
  EXPECT_STREQ(got_.data, "second   ");
  EXPECT_EQ(delete_by_key(file_, "K"), kBlock);
  EXPECT_EQ(delete_by_key(file_, "K"), -1);
}

TEST_F(IndexedFileTest, DamagedRecordsAreFatal13) {
  open_pair();
  add("A", "one");
  add("B", "two");
  patch_file("F.TXT", kBlock - 1, "X");  // record A without LF
  EXPECT_EQ(fatal_of([&] { read_by_key(file_, got_.list, "A"); }), 13);
  // An entry whose record lies past the end of the data file.
  std::filesystem::resize_file(path("F.TXT"), kBlock + 5);
  EXPECT_EQ(fatal_of([&] { read_by_key(file_, got_.list, "B"); }), 13);
  // Walking onto the same records fails the same way.
  rewind_file(file_);
  EXPECT_EQ(fatal_of([&] { read_next(file_, got_.list); }), 13);
}

TEST_F(IndexedFileTest, FailedWrites) {
  open_pair();
  add("A", "one");
  // The add's writes: the change mark, the change record, the appended record.
  plat::fail_write_after(3);
  EXPECT_EQ(fatal_of([&] { add("B", "two"); }), 8);
  EXPECT_EQ(read_file("F.TXT"), TestRecord("A", "one").bytes());
  plat::fail_write_after(0);
  EXPECT_EQ(read_by_key(file_, got_.list, "B"), -1);  // the key was never indexed

  ASSERT_EQ(read_by_key(file_, got_.list, "A"), 0);
  plat::fail_write_after(1);
  EXPECT_EQ(fatal_of([&] { rewrite_current(file_, got_.list); }), 7);
  plat::fail_write_after(1);
  EXPECT_EQ(fatal_of([&] { delete_by_key(file_, "A"); }), 7);
}

TEST_F(IndexedFileTest, UnregisteredFileIsFatal7) {
  IxFile stray;
  EXPECT_EQ(ensure_open(stray), -1);
  EXPECT_EQ(fatal_of([&] { read_by_key(stray, got_.list, "A"); }), 7);
}

TEST_F(IndexedFileTest, IndexChangesSurviveCloseAndReopen) {
  open_pair();
  for (int i = 0; i < 40; ++i) {
    char k[16];
    std::snprintf(k, sizeof k, "%5d", i);
    add(k, "x");
  }
  close_indexed(file_);
  EXPECT_EQ(file_.data_handle, 0);
  ASSERT_EQ(register_indexed(file_, path("F"), kRec, TestRecord::kKeyLength, "TXT", "ISI"), 0);
  EXPECT_EQ(file_.block_count, 40);
  EXPECT_EQ(read_by_key(file_, got_.list, "   39"), 0);
  EXPECT_EQ(read_by_key(file_, got_.list, "    0"), 0);
}

}  // namespace
}  // namespace dbs
