// Data files without an index: creating, appending, reading in physical order over blank
// records and Ctrl-Z bytes, rewriting, and damaged data.
#include <random>

#include "tests/support/ixfile_fixture.h"

namespace dbs {
namespace {

constexpr int kRec = TestRecord::kLength;
constexpr int kBlock = kRec + 2;

class SequentialFileTest : public IxFileTest {
 protected:
  // Every key read_next_seq delivers from the start, with the positions.
  std::string scan() {
    std::string out;
    rewind_file(file_);
    while (read_next_seq(file_, got_.list) == 0) {
      out += std::string(got_.key) + "@" + std::to_string(file_.current_position) + "|";
    }
    return out;
  }
  void append(const char* key, const char* data) {
    TestRecord r(key, data);
    append_seq(file_, r.list);
  }
  IxFile file_;
  TestRecord got_;
};

TEST_F(SequentialFileTest, CreateAppendAndScan) {
  write_file("S.TXT", "left over");
  ASSERT_EQ(create_sequential(file_, path("S"), kRec, "TXT"), 0);
  EXPECT_EQ(read_file("S.TXT"), "");  // truncated
  EXPECT_EQ(file_.block_count, 0);
  EXPECT_EQ(file_.current_position, -1);
  append("A", "one");
  append("B", "two");
  EXPECT_EQ(file_.current_position, kBlock);
  EXPECT_EQ(seek_end(file_), 2 * kBlock);
  EXPECT_EQ(scan(), "A    @0|B    @22|");
  EXPECT_EQ(read_next_seq(file_, got_.list), -1);  // stays at the end
}

TEST_F(SequentialFileTest, BlankRecordsAndCtrlZAreSkipped) {
  std::string bytes = TestRecord("A", "one").bytes() + blank_record(kRec) + "\x1a" +
                      TestRecord("B", "two").bytes() + blank_record(kRec) + "\x1a";
  write_file("S.TXT", bytes);
  ASSERT_EQ(register_sequential(file_, path("S"), kRec, "TXT"), 0);
  EXPECT_EQ(scan(), "A    @0|B    @45|");
  // The closing Ctrl-Z is overwritten by the next record.
  append("C", "three");
  EXPECT_EQ(file_.current_position, 4 * kBlock + 1);
  EXPECT_EQ(read_file("S.TXT").size(), 5u * kBlock + 1);
  EXPECT_EQ(scan(), "A    @0|B    @45|C    @89|");
}

TEST_F(SequentialFileTest, PartialLastBlockEndsTheScan) {
  write_file("S.TXT", TestRecord("A", "one").bytes() + "Y  0  B");
  ASSERT_EQ(register_sequential(file_, path("S"), kRec, "TXT"), 0);
  EXPECT_EQ(scan(), "A    @0|");
}

TEST_F(SequentialFileTest, RewriteDuringScan) {
  ASSERT_EQ(create_sequential(file_, path("S"), kRec, "TXT"), 0);
  append("A", "one");
  append("B", "two");
  append("C", "three");
  rewind_file(file_);
  EXPECT_EQ(fatal_of([&] { rewrite_current_seq(file_, got_.list); }), 9);
  while (read_next_seq(file_, got_.list) == 0) {
    got_.data[0] = '*';
    rewrite_current_seq(file_, got_.list);
  }
  EXPECT_EQ(read_file("S.TXT"), TestRecord("A", "*ne").bytes() + TestRecord("B", "*wo").bytes() +
                                    TestRecord("C", "*hree").bytes());
}

TEST_F(SequentialFileTest, RecordWithoutLineFeedIsFatal13) {
  std::string bad = TestRecord("B", "two").bytes();
  bad.back() = 'x';
  write_file("S.TXT", TestRecord("A", "one").bytes() + bad);
  ASSERT_EQ(register_sequential(file_, path("S"), kRec, "TXT"), 0);
  rewind_file(file_);
  ASSERT_EQ(read_next_seq(file_, got_.list), 0);
  EXPECT_EQ(fatal_of([&] { read_next_seq(file_, got_.list); }), 13);
  // A wrong record length shows the same way.
  ASSERT_EQ(register_sequential(file_, path("S"), kRec - 1, "TXT"), 0);
  EXPECT_EQ(fatal_of([&] { read_next_seq(file_, got_.list); }), 13);
}

TEST_F(SequentialFileTest, GarbageEndsInEndOfFileOrFatal13) {
  std::mt19937 rng(3);
  for (int round = 0; round < 100; ++round) {
    std::string bytes(rng() % 300, '\0');
    for (char& c : bytes) {
      // Mostly the bytes that matter: NUL, Ctrl-Z, CR, LF.
      const char pick[] = {'\0', '\x1a', '\r', '\n', 'Y'};
      c = rng() % 3 == 0 ? static_cast<char>(rng()) : pick[rng() % 5];
    }
    write_file("G.TXT", bytes);
    ASSERT_EQ(register_sequential(file_, path("G"), kRec, "TXT"), 0);
    int status = fatal_of([&] {
      int n = 0;
      while (read_next_seq(file_, got_.list) == 0) ++n;
      EXPECT_LE(n, static_cast<int>(bytes.size()) / kBlock);
    });
    EXPECT_TRUE(status == -1 || status == 13) << status;
  }
}

TEST_F(SequentialFileTest, FailedAppendIsFatal8) {
  ASSERT_EQ(create_sequential(file_, path("S"), kRec, "TXT"), 0);
  append("A", "one");
  plat::fail_write_after(1);
  EXPECT_EQ(fatal_of([&] { append("B", "two"); }), 8);
  plat::fail_write_after(0);
  EXPECT_EQ(read_file("S.TXT"), TestRecord("A", "one").bytes());
}

TEST_F(SequentialFileTest, OpeningNeverCreates) {
  EXPECT_EQ(register_sequential(file_, path("MISSING"), kRec, "TXT"), -1);
  EXPECT_EQ(ixfile_state().failed_path, path("MISSING") + ".TXT");
  EXPECT_FALSE(std::filesystem::exists(path("MISSING.TXT")));
  EXPECT_EQ(fatal_of([&] { read_next_seq(file_, got_.list); }), 7);
  EXPECT_EQ(register_sequential(file_, path("S"), kMaxRecordLength + 1, "TXT"), -1);
}

}  // namespace
}  // namespace dbs
