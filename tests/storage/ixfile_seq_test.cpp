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

// ---- the buffered reader ----

// What a SeqReader delivers from the sequential position, in scan()'s form.
std::string reader_scan(IxFile& file, TestRecord& got, int64_t* fills = nullptr) {
  std::string out;
  SeqReader reader(file);
  while (reader.next(got.list) == 0) {
    out += std::string(got.key) + "@" + std::to_string(file.current_position) + "|";
  }
  if (fills != nullptr) *fills = reader.fills();
  return out;
}

// The reader and read_next_seq agree on every layout that the record-by-record read knows:
// blank records, Ctrl-Z bytes in front of records and at the end, a partial last block.
TEST_F(SequentialFileTest, ReaderDeliversWhatReadNextSeqDelivers) {
  const std::string a = TestRecord("A", "one").bytes(), b = TestRecord("B", "two").bytes();
  const std::string blank = blank_record(kRec);
  for (const std::string& bytes :
       {std::string(), a, a + b, blank + a + blank + blank + b + blank, a + "\x1a" + b + "\x1a",
        "\x1a\x1a" + a, a + "Y  0  B", a + b + std::string(3, '\x1a')}) {
    write_file("S.TXT", bytes);
    ASSERT_EQ(register_sequential(file_, path("S"), kRec, "TXT"), 0);
    const std::string expected = scan();
    const int32_t end = file_.file_pointer;
    rewind_file(file_);
    EXPECT_EQ(reader_scan(file_, got_), expected);
    EXPECT_EQ(file_.file_pointer, end);
  }
}

// Whole runs of blocks per read: a file of 10,000 records takes a handful of reads, and the
// reader starts where the sequential position stands.
TEST_F(SequentialFileTest, ReaderReadsWholeRunsOfBlocks) {
  std::string bytes;
  for (int i = 0; i < 10000; ++i) {
    bytes += TestRecord(std::to_string(i % 100000).c_str(), "x").bytes();
  }
  write_file("S.TXT", bytes);
  ASSERT_EQ(register_sequential(file_, path("S"), kRec, "TXT"), 0);
  rewind_file(file_);
  const int64_t before = ixfile_state().records_read;
  int64_t fills = 0;
  const std::string all = reader_scan(file_, got_, &fills);
  EXPECT_EQ(ixfile_state().records_read - before, 10000);
  const int64_t per_fill = kSeqReadAhead / kBlock;
  EXPECT_LE(fills, 10000 / per_fill + 2);
  EXPECT_NE(all.find("9999 @" + std::to_string(9999 * kBlock) + "|"), std::string::npos);

  file_.file_pointer = 9998 * kBlock;
  EXPECT_EQ(reader_scan(file_, got_), "9998 @" + std::to_string(9998 * kBlock) + "|9999 @" +
                                          std::to_string(9999 * kBlock) + "|");
}

// The buffer holds the file as it was read; after drop() a record rewritten by another open
// in the meantime comes back as it now stands, and records appended after the end are met.
TEST_F(SequentialFileTest, ReaderDropSeesChangesMadeMeanwhile) {
  ASSERT_EQ(create_sequential(file_, path("S"), kRec, "TXT"), 0);
  append("A", "one");
  append("B", "two");
  rewind_file(file_);
  SeqReader reader(file_);
  ASSERT_EQ(reader.next(got_.list), 0);
  patch_file("S.TXT", kBlock + 11, "TWO");
  reader.drop();
  ASSERT_EQ(reader.next(got_.list), 0);
  EXPECT_EQ(std::string(got_.data, 3), "TWO");
  append("C", "three");
  file_.file_pointer = 2 * kBlock;
  ASSERT_EQ(reader.next(got_.list), 0);
  EXPECT_EQ(std::string(got_.key), "C    ");
  EXPECT_EQ(reader.next(got_.list), -1);
}

TEST_F(SequentialFileTest, ReaderRecordWithoutLineFeedIsFatal13) {
  std::string bad = TestRecord("B", "two").bytes();
  bad.back() = 'x';
  write_file("S.TXT", TestRecord("A", "one").bytes() + bad);
  ASSERT_EQ(register_sequential(file_, path("S"), kRec, "TXT"), 0);
  rewind_file(file_);
  SeqReader reader(file_);
  ASSERT_EQ(reader.next(got_.list), 0);
  EXPECT_EQ(fatal_of([&] { reader.next(got_.list); }), 13);
}

}  // namespace
}  // namespace dbs
