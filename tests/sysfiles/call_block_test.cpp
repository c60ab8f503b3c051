/*
 * Checks the 280-byte call block that programs pass to each other: where its fields lie, how they
 * are cut and padded, and how the block travels by file or by shared memory. The block is one
 * process-wide object, so the fixture clears it before and after each test. Transport tests call
 * load_call_block first, because it decides the target that hand_back_call_block later writes to.
 * The round-trip tests run a separate child program and compare the returned bytes with the sent
 * ones.
 */
#include "sysfiles/call_block.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dosfile.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

const std::string kChild = std::string(DBSUITE_TESTPROG_DIR) + "/cb_child";

// Copies the block by its fixed size, because it holds NUL bytes that would end an ordinary C
// string early.
std::string block_text() {
  return std::string(reinterpret_cast<const char*>(dbs::call_block.bytes), dbs::kCallBlockSize);
}

class CallBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbs::reset_call_block();
    char tmpl[] = "/tmp/dbs_callblock_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    dbs::reset_call_block();
    fs::remove_all(dir_);
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void spit(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before a child program or load_call_block opens it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A block as a caller fills it.
  static std::string caller_block() {
    // The setters work on the process-wide block, so the bytes are built there, copied out, and
    // the block is cleared again. The test then holds the only copy of what it sends.
    dbs::reset_call_block();
    dbs::set_cb_port("P01");
    dbs::set_cb_user_name("MARY");
    dbs::set_cb_system_dir("SYS\\");
    dbs::set_cb_block_id("CUSTA01");
    dbs::set_cb_status(dbs::kStatusCallBlock);
    dbs::set_cb_counter(0, dbs::kCounterChanged, 2);
    dbs::call_block.bytes[200] = 0x5A;  // an unlisted byte travels unchanged
    std::string bytes = block_text();
    dbs::reset_call_block();
    return bytes;
  }
  std::string dir_;
};

TEST_F(CallBlockTest, StringFieldsKeepToTheirPlaceAndEndInNul) {
  struct Field {
    const char* name;
    size_t offset;
    size_t length;
    void (*set)(std::string_view);
    std::string (*get)();
  };
  const Field fields[] = {
      {"port", 36, 5, dbs::set_cb_port, dbs::cb_port},
      {"prefix", 43, 4, dbs::set_cb_prefix, dbs::cb_prefix},
      {"month", 47, 3, dbs::set_cb_month, dbs::cb_month},
      {"day", 50, 3, dbs::set_cb_day, dbs::cb_day},
      {"year", 53, 3, dbs::set_cb_year, dbs::cb_year},
      {"user name", 61, 11, dbs::set_cb_user_name, dbs::cb_user_name},
      {"restriction", 72, 5, dbs::set_cb_restriction, dbs::cb_restriction},
      {"system dir", 77, 10, dbs::set_cb_system_dir, dbs::cb_system_dir},
      {"block id", 87, 8, dbs::set_cb_block_id, dbs::cb_block_id},
      {"screen name", 109, 7, dbs::set_cb_screen_name, dbs::cb_screen_name},
      {"title", 116, 32, dbs::set_cb_title, dbs::cb_title},
      {"period", 148, 5, dbs::set_cb_period, dbs::cb_period},
      {"data path", 169, 15, dbs::set_cb_data_path, dbs::cb_data_path},
  };
  // Forty characters are more than the longest field here, the title with 32, so the set call
  // below must cut in each case.
  const std::string long_text(40, 'W');
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    // Filling with 0xAA makes stray writes visible. For the port at offset 36 with length 5, the
    // long text must give four W's at 36 to 39 and a NUL at 40, while bytes 35 and 41 keep 0xAA.
    std::memset(dbs::call_block.bytes, 0xAA, dbs::kCallBlockSize);
    f.set(long_text);
    EXPECT_EQ(f.get(), std::string(f.length - 1, 'W'));
    EXPECT_EQ(dbs::call_block.bytes[f.offset + f.length - 1], 0);
    EXPECT_EQ(dbs::call_block.bytes[f.offset - 1], 0xAA);
    EXPECT_EQ(dbs::call_block.bytes[f.offset + f.length], 0xAA);

    f.set("AB");  // a shorter text clears the rest of the field
    EXPECT_EQ(f.get(), "AB");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dbs::call_block.bytes + f.offset),
                          f.length),
              std::string("AB") + std::string(f.length - 2, '\0'));
  }
}

// Change-history records copy the identifier's four characters, so the setter keeps all four
// (the byte after the field is unused) instead of giving one up to a terminator.
TEST_F(CallBlockTest, HistoryIdentifierKeepsAllFourCharacters) {
  std::memset(dbs::call_block.bytes, 0xAA, dbs::kCallBlockSize);
  dbs::set_cb_history_id("ABCDE");
  EXPECT_EQ(dbs::cb_history_id(), "ABCD");
  // The field covers bytes 56 to 59, so 55 and 60 are its neighbours and must keep the fill.
  EXPECT_EQ(dbs::call_block.bytes[55], 0xAA);
  EXPECT_EQ(dbs::call_block.bytes[60], 0xAA);
  dbs::set_cb_history_id("AB");
  EXPECT_EQ(dbs::cb_history_id(), "AB");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dbs::call_block.bytes + 56), 4),
            std::string("AB\0\0", 4));
}

TEST_F(CallBlockTest, GetterStopsAtFieldEndWithoutNul) {
  // With no NUL anywhere in the block, only the field's own length can stop a getter: five
  // characters for the port, three for the attribute.
  std::memset(dbs::call_block.bytes, 'X', dbs::kCallBlockSize);
  EXPECT_EQ(dbs::cb_port(), "XXXXX");
  EXPECT_EQ(dbs::cb_attribute(), "XXX");
}

// The setter pads with blanks or cuts to 12 characters and then stores one NUL. "DONE" gains eight
// blanks, and the byte after the NUL keeps its fill.
TEST_F(CallBlockTest, StatusTextIsAlwaysTwelveCharacters) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"NORMAL TERM ", "NORMAL TERM "},
      {"DONE", "DONE        "},
      {"", "            "},
      {"FILE MISSING AND MORE", "FILE MISSING"},
  };
  for (const Case& c : cases) {
    std::memset(dbs::call_block.bytes, 0xAA, dbs::kCallBlockSize);
    dbs::set_cb_status(c.in);
    EXPECT_EQ(dbs::cb_status(), c.out) << c.in;
    EXPECT_EQ(dbs::call_block.bytes[dbs::kCbStatusOffset + 12], 0);
    EXPECT_EQ(dbs::call_block.bytes[dbs::kCbStatusOffset + 13], 0xAA);
  }
  // A status constant of exactly 12 characters passes through set_cb_status neither padded nor
  // cut, so what a program stores equals the constant.
  for (const char* s : {dbs::kStatusCallBlock, dbs::kStatusNormalTerm, dbs::kStatusNoScreenOk,
                        dbs::kStatusFileMissing, dbs::kStatusIoError, dbs::kStatusBadLongjmp}) {
    EXPECT_EQ(std::strlen(s), 12u) << s;
  }
}

TEST_F(CallBlockTest, CountersAreThreeDigitsRowByRow) {
  dbs::set_cb_counter(0, 0, 5);
  dbs::set_cb_counter(0, 2, 123);
  dbs::set_cb_counter(1, 0, -7);
  dbs::set_cb_counter(2, 2, 4321);  // does not fit: held at 999, not cut to "432"
  // The sign uses one of the three characters, so the lowest value that fits is -99, against 999
  // at the upper end.
  dbs::set_cb_counter(2, 1, -4321);
  // The table is three rows of three counters, each three characters and a NUL. Counter (row,
  // column) starts at 214 + 4 * (3 * row + column), so (1, 0) is at 226 and (2, 2) at 246.
  // Counters that were not set stay all NUL and read as 0.
  std::string table(reinterpret_cast<const char*>(dbs::call_block.bytes + 214), 36);
  std::string want = std::string("  5\0", 4) + std::string(4, '\0') + std::string("123\0", 4) +
                     std::string(" -7\0", 4) + std::string(8, '\0') + std::string(4, '\0') +
                     std::string("-99\0", 4) + std::string("999\0", 4);
  EXPECT_EQ(table, want);
  EXPECT_EQ(dbs::cb_counter(0, 0), 5);
  EXPECT_EQ(dbs::cb_counter(0, 1), 0);
  EXPECT_EQ(dbs::cb_counter(1, 0), -7);
  EXPECT_EQ(dbs::cb_counter_text(0, 2), "123");
  // Byte 250 is the first of the status text, directly behind the table, and must not be touched
  // by the last counter.
  EXPECT_EQ(dbs::call_block.bytes[250], 0);
}

TEST_F(CallBlockTest, DecimalFieldsAndTheAttributeThatEndsTheRecord) {
  struct Case {
    const char* text;
    int value;
  };
  // Leading blanks are skipped, reading stops at the first character that is not a digit, and text
  // without a number counts as 0: "7x" gives 7 and "ab" gives 0.
  const Case restrictions[] = {{" 12", 12}, {"0", 0}, {"", 0}, {"ab", 0}, {"-3", -3}, {"7x", 7}};
  for (const Case& c : restrictions) {
    dbs::set_cb_restriction(c.text);
    EXPECT_EQ(dbs::cb_restriction_value(), c.value) << c.text;
  }
  dbs::set_cb_attribute("112");  // three digits use the whole field
  EXPECT_EQ(dbs::cb_attribute(), "112");
  EXPECT_EQ(dbs::cb_attribute_value(), 112);
  dbs::set_cb_attribute("31");
  EXPECT_EQ(dbs::cb_attribute_value(), 31);
  // Byte 279 is the last of the block. After the two-digit text it must be NUL, not a digit left
  // over from "112".
  EXPECT_EQ(dbs::call_block.bytes[279], 0);
}

// The form is a star, the descriptor in hex, a dash and the offset in hex. Writing uses lower-case
// digits, while parsing also takes upper case. Both numbers must be present with nothing after
// them, and 100000000 hex is refused because 2 to the 32nd does not fit an int descriptor.
TEST_F(CallBlockTest, FarAddressText) {
  EXPECT_EQ(dbs::far_address_text(5, 0x118), "*5-118");
  EXPECT_EQ(dbs::far_address_text(11, 0), "*b-0");
  struct Case {
    const char* text;
    bool ok;
    int fd;
    int64_t offset;
  };
  const Case cases[] = {
      {"*5-118", true, 5, 0x118}, {"*A-0", true, 10, 0},  {"*5", false, 0, 0},
      {"*-1", false, 0, 0},       {"5-1", false, 0, 0},   {"*5-1x", false, 0, 0},
      {"*5-", false, 0, 0},       {"*100000000-0", false, 0, 0},
  };
  for (const Case& c : cases) {
    int fd = -1;
    int64_t offset = -1;
    EXPECT_EQ(dbs::parse_far_address(c.text, fd, offset), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(fd, c.fd) << c.text;
      EXPECT_EQ(offset, c.offset) << c.text;
    }
  }
}

TEST_F(CallBlockTest, NoArgumentLeavesTheBlockAndNothingToHandBack) {
  const char* argv[] = {"prog", nullptr};
  EXPECT_TRUE(dbs::load_call_block(1, argv));
  EXPECT_EQ(block_text(), std::string(280, '\0'));
  EXPECT_EQ(dbs::hand_back_call_block(), dbs::HandBack::NoTarget);
}

TEST_F(CallBlockTest, ShortFileIsRefusedAndLeftInPlace) {
  std::string path = dir_ + "/CB.DAT";
  std::string short_bytes(100, 'S');
  spit(path, short_bytes);
  const char* argv[] = {"prog", path.c_str(), nullptr};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dbs::load_call_block(2, argv));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("100 bytes"), std::string::npos) << err;
  EXPECT_EQ(slurp(path), short_bytes);
  EXPECT_EQ(block_text(), std::string(280, '\0'));
  // A refused load must leave no target, otherwise the hand-back would overwrite the caller's file
  // with an empty block.
  EXPECT_EQ(dbs::hand_back_call_block(), dbs::HandBack::NoTarget);
  EXPECT_EQ(slurp(path), short_bytes);
}

TEST_F(CallBlockTest, BadFarAddressIsRefused) {
  int fd = plat::far_memory_create(100);  // too small for a block
  ASSERT_GE(fd, 0);
  std::string small = dbs::far_address_text(fd, 0);
  // Three kinds of refusal: text that is not hex, an address without an offset, and a well-formed
  // address whose memory holds 100 bytes where 280 are needed.
  for (const std::string& arg : {std::string("*zz"), std::string("*3"), small}) {
    const char* argv[] = {"prog", arg.c_str(), nullptr};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dbs::load_call_block(2, argv)) << arg;
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(dbs::hand_back_call_block(), dbs::HandBack::NoTarget);
  }
  plat::far_memory_close(fd);
}

// A name that cannot be opened at start is where the block goes at the end.
TEST_F(CallBlockTest, MissingFileIsIgnoredAndCreatedAtHandBack) {
  std::string path = dir_ + "/NEW.CB";
  const char* argv[] = {"prog", path.c_str(), nullptr};
  EXPECT_TRUE(dbs::load_call_block(2, argv));
  dbs::set_cb_status(dbs::kStatusNormalTerm);
  EXPECT_EQ(dbs::hand_back_call_block(), dbs::HandBack::Done);
  std::string bytes = slurp(path);
  ASSERT_EQ(bytes.size(), 280u);
  EXPECT_EQ(bytes.substr(250, 13), std::string("NORMAL TERM \0", 13));

  // A name that exists but cannot be read is left alone.
  dbs::reset_call_block();
  fs::create_directory(dir_ + "/ADIR");
  std::string adir = dir_ + "/ADIR";
  const char* argv2[] = {"prog", adir.c_str(), nullptr};
  // A directory opens differently from a missing name: the load still succeeds with the block as
  // it was, but no target is kept, unlike the case above.
  EXPECT_TRUE(dbs::load_call_block(2, argv2));
  EXPECT_EQ(dbs::hand_back_call_block(), dbs::HandBack::NoTarget);
}

TEST_F(CallBlockTest, HandBackThatCannotWriteFails) {
  std::string path = dir_ + "/gone/CB.DAT";
  const char* argv[] = {"prog", path.c_str(), nullptr};
  // The missing directory does not stop the load, since a name that cannot be opened is only kept
  // as the target. The failure appears at hand-back.
  EXPECT_TRUE(dbs::load_call_block(2, argv));
  errno = 0;
  EXPECT_EQ(dbs::hand_back_call_block(), dbs::HandBack::Failed);
  EXPECT_EQ(errno, ENOENT);

  fs::create_directory(dir_ + "/gone");
  // The target survives a failed hand-back, so the second attempt gets past the open, now that the
  // directory exists, and fails in the write instead, with EIO rather than ENOENT.
  plat::fail_write_after(1);
  errno = 0;
  EXPECT_EQ(dbs::hand_back_call_block(), dbs::HandBack::Failed);
  EXPECT_EQ(errno, EIO);
  // TearDown does not touch this setting, so the test puts it back itself.
  plat::fail_write_after(0);
}

TEST_F(CallBlockTest, FileFormRoundTripThroughChild) {
  std::string path = dir_ + "/CB0001.DAT";
  std::string sent = caller_block();
  spit(path, sent);
  ASSERT_EQ(plat::run_program(kChild, path), 0);
  std::string back = slurp(path);
  ASSERT_EQ(back.size(), 280u);
  // The child may change just two places: the status at 250 and the counter in row 0, column 1 at
  // 218. Comparing the whole block also shows that the unlisted byte 200 came back unchanged.
  std::string want = sent;
  want.replace(250, 12, "NORMAL TERM ");
  want.replace(218, 3, "  9");
  EXPECT_EQ(back, want);
}

TEST_F(CallBlockTest, MemoryFormRoundTripThroughChild) {
  // The block lies between 64 guard bytes in front and 50 behind. An error in the offset or length
  // of the child's write would damage a guard.
  const int64_t at = 0x40;
  int fd = plat::far_memory_create(at + 280 + 50);
  ASSERT_GE(fd, 0);
  std::string sent = caller_block();
  std::string guard(at, 'G');
  ASSERT_TRUE(plat::far_write(fd, 0, guard.data(), guard.size()));
  ASSERT_TRUE(plat::far_write(fd, at, sent.data(), sent.size()));
  ASSERT_TRUE(plat::far_write(fd, at + 280, guard.data(), 50));

  ASSERT_EQ(plat::run_program(kChild, dbs::far_address_text(fd, at)), 0);
  std::string all(at + 280 + 50, '\0');
  ASSERT_TRUE(plat::far_read(fd, 0, all.data(), all.size()));
  std::string want = sent;
  want.replace(250, 12, "NORMAL TERM ");
  want.replace(218, 3, "  9");
  EXPECT_EQ(all.substr(0, at), guard);
  EXPECT_EQ(all.substr(at, 280), want);
  EXPECT_EQ(all.substr(at + 280), guard.substr(0, 50));
  plat::far_memory_close(fd);
}

TEST_F(CallBlockTest, ChildWithoutArgumentRunsOnAZeroBlock) {
  EXPECT_EQ(plat::run_program(kChild, ""), 0);
}

TEST_F(CallBlockTest, ChildRefusesShortFileAndEndsNonzero) {
  std::string path = dir_ + "/SHORT.DAT";
  spit(path, "CALL BLOCK  ");
  // The child reports the refusal through exit status 2 and must leave the 12-byte file as it
  // found it.
  EXPECT_EQ(plat::run_program(kChild, path), 2);
  EXPECT_EQ(slurp(path), "CALL BLOCK  ");
}

}  // namespace
