// The handle manager: at most 12 DOS handles open, least recently used unheld files closed
// and reopened without the caller noticing, held files never closed.
#include <vector>

#include "tests/support/ixfile_fixture.h"

namespace dbs {
namespace {

constexpr int kRec = TestRecord::kLength;

class HandleLimitTest : public IxFileTest {
 protected:
  void SetUp() override {
    IxFileTest::SetUp();
    baseline_ = plat::dos_open_handles();
  }
  // Registers `indexed` file pairs I0.. and `plain` data files S0.. (in that order).
  void register_files(int indexed, int plain) {
    files_.assign(indexed + plain, IxFile{});
    for (int i = 0; i < indexed + plain; ++i) {
      std::string name = (i < indexed ? "I" : "S") + std::to_string(i);
      if (i < indexed) {
        make_pair(name, TestRecord::kKeyLength);
        ASSERT_EQ(register_indexed(files_[i], path(name), kRec, TestRecord::kKeyLength, "TXT",
                                   "ISI"),
                  0);
      } else {
        write_file(name + ".TXT", "");
        ASSERT_EQ(register_sequential(files_[i], path(name), kRec, "TXT"), 0);
      }
      check_limit();
    }
  }
  void check_limit() {
    EXPECT_LE(plat::dos_open_handles() - baseline_, kMaxHandles);
    EXPECT_LE(ixfile_state().handles_open, kMaxHandles);
    EXPECT_EQ(plat::dos_open_handles() - baseline_, ixfile_state().handles_open);
  }
  const FileSlot& slot_of(const IxFile& f) {
    for (const FileSlot* s = ixfile_state().head; s != nullptr; s = s->next) {
      if (s->owner == &f) return *s;
    }
    ADD_FAILURE() << "no slot";
    return *ixfile_state().head;
  }
  int baseline_ = 0;
  std::vector<IxFile> files_;
  TestRecord got_;
};

TEST_F(HandleLimitTest, FifteenFilesInTurnsStayWithinTwelveHandlesAndLoseNoWrite) {
  constexpr int kIndexed = 10, kPlain = 5, kRounds = 30;
  register_files(kIndexed, kPlain);
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kIndexed + kPlain; ++i) {
      char key[16], data[32];
      std::snprintf(key, sizeof key, "%5d", round);
      std::snprintf(data, sizeof data, "f%d r%d", i, round);
      TestRecord r(key, data);
      if (i < kIndexed) {
        add_record(files_[i], r.list, r.key);
      } else {
        append_seq(files_[i], r.list);
      }
      check_limit();
    }
  }
  // Every record is there, through the index (written back whenever a file was closed) and
  // in the data files.
  close_all(1);
  EXPECT_EQ(plat::dos_open_handles(), baseline_);
  EXPECT_EQ(ixfile_state().head, nullptr);
  for (int i = 0; i < kIndexed + kPlain; ++i) {
    std::string name = (i < kIndexed ? "I" : "S") + std::to_string(i);
    EXPECT_EQ(read_file(name + ".TXT").size(), size_t{kRounds} * (kRec + 2)) << name;
    if (i >= kIndexed) continue;
    ASSERT_EQ(register_indexed(files_[i], path(name), kRec, TestRecord::kKeyLength, "TXT", "ISI"),
              0);
    for (int round = 0; round < kRounds; ++round) {
      char key[16];
      std::snprintf(key, sizeof key, "%5d", round);
      std::string data = "f" + std::to_string(i) + " r" + std::to_string(round);
      data.resize(9, ' ');
      ASSERT_EQ(read_by_key(files_[i], got_.list, key), 0) << name << " " << key;
      EXPECT_EQ(std::string(got_.data), data);
    }
    check_limit();
  }
}

TEST_F(HandleLimitTest, ReopenedFileKeepsItsPlace) {
  register_files(7, 0);
  for (int i = 0; i < 7; ++i) {
    for (const char* k : {"A", "B", "C"}) {
      TestRecord r(k, k);
      add_record(files_[i], r.list, r.key);
    }
  }
  ASSERT_EQ(read_by_key(files_[0], got_.list, "B"), 0);
  // Using the six others needs all twelve handles: file 0 is the one closed.
  for (int i = 1; i < 7; ++i) rewind_file(files_[i]);
  EXPECT_EQ(slot_of(files_[0]).open, 'N');
  std::memcpy(got_.data, "changed  ", 9);
  rewrite_current(files_[0], got_.list);
  EXPECT_EQ(read_file("I0.TXT").substr(kRec + 2, kRec + 2), TestRecord("B", "changed").bytes());
  for (int i = 1; i < 7; ++i) rewind_file(files_[i]);
  ASSERT_EQ(read_next(files_[0], got_.list), 0);  // the cursor survived two reopenings
  EXPECT_STREQ(got_.key, "C    ");
}

TEST_F(HandleLimitTest, AFileInTheMiddleOfAnOperationIsNeverClosed) {
  register_files(8, 0);
  TestRecord r("A", "one");
  add_record(files_[0], r.list, r.key);
  {
    FileOperation op(files_[0], true);
    // Using the seven others needs more than twelve handles; file 0 is the least recently
    // used, but closing it would let its exclusive lock go while the operation runs.
    for (int i = 1; i < 8; ++i) rewind_file(files_[i]);
    EXPECT_EQ(slot_of(files_[0]).open, 'Y');
    check_limit();
    op.finish();
  }
  ASSERT_EQ(read_by_key(files_[0], got_.list, "A"), 0);
}

TEST_F(HandleLimitTest, HeldFileIsNeverClosed) {
  register_files(8, 0);
  TestRecord r("A", "one");
  add_record(files_[0], r.list, r.key);
  ASSERT_EQ(lock_record(files_[0], r.list, "A"), 0);
  for (int round = 0; round < 3; ++round) {
    for (int i = 1; i < 8; ++i) {
      rewind_file(files_[i]);
      EXPECT_EQ(slot_of(files_[0]).open, 'Y');
      check_limit();
    }
  }
  close_all(0);
  EXPECT_EQ(slot_of(files_[0]).open, 'Y');
  EXPECT_EQ(ixfile_state().handles_open, 2);
  // Once released, the file is closed like any other.
  ASSERT_EQ(unlock_record(files_[0], r.list, ""), 0);
  for (int i = 1; i < 8; ++i) rewind_file(files_[i]);
  EXPECT_EQ(slot_of(files_[0]).open, 'N');
  // delete_by_key releases a hold too.
  ASSERT_EQ(lock_record(files_[0], r.list, "A"), 0);
  ASSERT_GE(delete_by_key(files_[0], "A"), 0);
  EXPECT_EQ(slot_of(files_[0]).held, 'N');
}

TEST_F(HandleLimitTest, EveryOtherFileHeldOpensBeyondTheLimit) {
  register_files(7, 0);
  for (int i = 0; i < 6; ++i) {
    TestRecord r("A", "one");
    add_record(files_[i], r.list, r.key);
    ASSERT_EQ(lock_record(files_[i], r.list, "A"), 0);
  }
  ASSERT_EQ(ensure_open(files_[6]), 0);
  EXPECT_EQ(ixfile_state().handles_open, 14);
  EXPECT_EQ(plat::dos_open_handles() - baseline_, 14);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(slot_of(files_[i]).open, 'Y');
  // The next open after a release comes back under the limit.
  TestRecord r;
  ASSERT_EQ(unlock_record(files_[0], r.list, ""), 0);
  ASSERT_EQ(unlock_record(files_[1], r.list, ""), 0);
  close_indexed(files_[6]);
  ASSERT_EQ(ensure_open(files_[6]), 0);
  EXPECT_EQ(ixfile_state().handles_open, 12);
}

TEST_F(HandleLimitTest, CloseAllReleaseZeroKeepsSlots) {
  register_files(3, 2);
  close_all(0);
  EXPECT_EQ(ixfile_state().handles_open, 0);
  EXPECT_EQ(plat::dos_open_handles(), baseline_);
  EXPECT_EQ(files_[0].data_handle, 0);
  EXPECT_EQ(ensure_open(files_[4]), 0);  // still registered
  EXPECT_EQ(ixfile_state().head->owner, &files_[4]);
  EXPECT_EQ(ixfile_state().handles_open, 1);
}

TEST_F(HandleLimitTest, MissingIndexOrDataFileFails) {
  make_pair("P", TestRecord::kKeyLength);
  std::filesystem::remove(path("P.TXT"));
  IxFile f;
  EXPECT_EQ(register_indexed(f, path("P"), kRec, TestRecord::kKeyLength, "TXT", "ISI"), -1);
  EXPECT_EQ(ixfile_state().failed_path, path("P") + ".TXT");
  EXPECT_EQ(plat::dos_open_handles(), baseline_);  // the index opened first is closed again
  EXPECT_EQ(register_indexed(f, path("Q"), kRec, TestRecord::kKeyLength, "TXT", "ISI"), -1);
  EXPECT_EQ(ixfile_state().failed_path, path("Q") + ".ISI");
  EXPECT_EQ(ixfile_state().handles_open, 0);
}

}  // namespace
}  // namespace dbs
