// Cross-file lookup: the returned key laid backwards over the fields (a block built in
// memory), and, on a demo installation opened in this process, the lookup-copy refresh and
// the hand-over to a stand-in lookup program through shared memory.
#include "runtime/lookup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "terminal/field_input.h"
#include "storage/ixfile.h"
#include "sysfiles/messages.h"
#include "program/print_route.h"
#include "program/program_exit.h"
#include "sysfiles/screen_format.h"
#include "terminal/screen.h"
#include "program/status_screens.h"
#include "platform/console.h"
#include "platform/video.h"
#include "runtime/runtime_state.h"
#include "runtime/startup.h"
#include "tests/support/records.h"
#include "tests/support/scenario.h"

namespace dbrun {
namespace {

// ---- key spreading over a block built in memory ----

struct Layout {
  // Characters in the field's text, without the terminator that build_block adds. It is stored as
  // an 8-bit length, so a layout must stay at 255 or below.
  int width;
  char kind;  // ' ' marks a gap entry (a field number without a dictionary record)
  // Zero where the edit does not matter. The two work-field cases that set it expect different
  // results: with 636 the field takes the key itself, with 646 it stays as it was and the key goes
  // to the key fields before it.
  int edit = 0;
};

// Entry 0 the record prefix, the layout as fields 1..n, the terminator. Every field text is
// filled with '.' so that an untouched field shows.
void build_block(const std::vector<Layout>& layout) {
  // Entries are appended below, so a field's number equals its index only if the lists start out
  // empty.
  dbs::dictionary_reset();
  dbs::Dictionary& d = dbs::dictionary();
  // The prefix takes index 0, which makes the first layout entry field 1. Each push to fields has
  // a matching push to edits, because both lists are read by the same index.
  d.fields.push_back(dbs::FieldDesc{nullptr, dbs::kRecordPrefixWidth, 'I'});
  d.edits.emplace_back();
  for (const Layout& l : layout) {
    d.fields.push_back(dbs::FieldDesc{nullptr, static_cast<uint8_t>(l.width), l.kind});
    d.edits.emplace_back();
    d.edits.back().gap = l.kind == ' ';
    d.edits.back().edit = static_cast<int16_t>(l.edit);
  }
  // Every text needs its length plus one byte for the terminator. Fields of 4 and 5 characters
  // take 5 + 6 = 11 bytes, on top of the prefix width plus one.
  size_t total = 0;
  for (const dbs::FieldDesc& f : d.fields) total += f.length + 1u;
  // The dictionary owns this single block and the field buffers merely point into it. They are
  // valid until the text is replaced or released.
  d.text.reset(new char[total]);
  char* p = d.text.get();
  // Hands out adjoining slices in field order. The step of length + 1 matches the sum above, so
  // the last terminator falls on the last byte of the block.
  for (dbs::FieldDesc& f : d.fields) {
    f.buffer = p;
    std::memset(p, '.', f.length);
    p[f.length] = '\0';
    p += f.length + 1;
  }
  // The terminator comes after the loop that assigns buffers, so it keeps a null buffer and zero
  // length and needs no room in the total.
  d.fields.push_back(dbs::FieldDesc{nullptr, 0, 0});
  d.edits.emplace_back();
  // Counts neither the prefix nor the terminator: a layout of two gives four entries and a highest
  // field of 2.
  d.highest_field = static_cast<int>(layout.size());
}

// One row of the table: a block, the field the lookup was made from, the returned key and the
// texts expected afterwards. Dots in an expected text mean that the field was passed over or that
// the key was used up before it.
struct SpreadCase {
  const char* name;
  std::vector<Layout> layout;
  // May lie outside the layout on purpose: 0 must change nothing, and 9 on a block of two fields
  // must start at field 2.
  int field;
  std::string key;
  std::vector<std::string> expected;  // fields 1..n afterwards
};

class KeySpreading : public ::testing::TestWithParam<SpreadCase> {
 protected:
  // The dictionary is shared by the whole process, so the block built for one case must not reach
  // the next test.
  void TearDown() override { dbs::dictionary_reset(); }
};

TEST_P(KeySpreading, FillsTheFieldsBackwardsFromTheLookupField) {
  const SpreadCase& c = GetParam();
  build_block(c.layout);
  // A heap copy of exactly the key's length: a read before its start is caught by the
  // address sanitizer, and the text has no terminator, as in the key return area.
  std::unique_ptr<char[]> key(new char[c.key.size() + 1]);
  std::memcpy(key.get(), c.key.data(), c.key.size());
  // The key is taken from its end. With "ABCDxyz" from field 6, that field takes the last three
  // characters "xyz", the U and L fields are passed over, field 3 takes "ABCD", and nothing is
  // left for fields 2 and 1.
  spread_returned_key(key.get(), c.key.size(), c.field);
  // Starts at 1 because entry 0 is the prefix. The buffers are compared as terminated strings, so
  // a write over a field's terminator also shows as a difference.
  for (size_t f = 1; f <= c.expected.size(); ++f) {
    EXPECT_EQ(dbs::dictionary().fields[f].buffer, c.expected[f - 1]) << "field " << f;
  }
}

// In the short composite case "ABCDEF" meets two fields of 4: field 2 takes "CDEF", and the two
// characters left go into field 1 as "AB" with two blanks behind. Leading text that is too long,
// as "XYZ" in "XYZabcde", is dropped at field 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeySpreading,
    ::testing::Values(
        SpreadCase{"OneFieldKeyLandsInTheLookupFieldOnly",
                   {{6, 'K'}, {5, 'k'}, {10, 'L'}}, 2, "  123",
                   {"......", "  123", ".........."}},
        SpreadCase{"CompositeKeySkipsShownAndWorkFieldsBetween",
                   {{2, 'K'}, {3, 'D'}, {4, 'K'}, {5, 'L'}, {3, 'U'}, {3, 'k'}}, 6, "ABCDxyz",
                   {"..", "...", "ABCD", ".....", "...", "xyz"}},
        SpreadCase{"DisplayOnlyFieldsReceiveToo", {{3, 'I'}, {2, 'd'}}, 2, "abcde",
                   {"abc", "de"}},
        SpreadCase{"StopsAtFieldOneLeavingExtraLeadingText", {{3, 'K'}, {2, 'D'}}, 2,
                   "XYZabcde", {"abc", "de"}},
        SpreadCase{"ShortTextGoesLeftAlignedWithoutReadingBeforeItsStart",
                   {{4, 'K'}, {5, 'K'}}, 2, "AB", {"....", "AB   "}},
        SpreadCase{"ShortCompositeGivesTheFirstFieldWhatIsLeft", {{4, 'K'}, {4, 'K'}}, 2,
                   "ABCDEF", {"AB  ", "CDEF"}},
        SpreadCase{"EmptyTextChangesNothing", {{4, 'K'}}, 1, "", {"...."}},
        SpreadCase{"FieldAboveTheBlockStartsAtTheHighestField", {{2, 'K'}, {3, 'K'}}, 9,
                   "12345", {"12", "345"}},
        SpreadCase{"GapEntryIsPassedOver", {{2, 'K'}, {1, ' '}, {3, 'K'}}, 3, "ab123",
                   {"ab", ".", "123"}},
        SpreadCase{"FieldZeroIsNeverTheStart", {{3, 'K'}}, 0, "abc", {"..."}},
        SpreadCase{"WorkFieldLookupOnItsOwnTextGetsTheKeyNotTheStoredFieldBefore",
                   {{6, 'K'}, {5, 'u', 636}}, 2, "  123", {"......", "  123"}},
        SpreadCase{"WorkFieldWithACompositeLookupPassesTheKeyToItsKeyFields",
                   {{2, 'K'}, {3, 'K'}, {4, 'u', 646}}, 3, "ABxyz", {"AB", "xyz", "...."}}),
    [](const ::testing::TestParamInfo<SpreadCase>& info) { return info.param.name; });

// ---- the demo installation opened in this process ----

std::string read_file(const std::string& path) {
  // Binary mode keeps the bytes as stored, since callers cut records by offset. A file that cannot
  // be opened gives an empty string, just as an empty file does.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The first record line of a data file of the installation.
std::string first_record(const std::string& path) {
  // Without a newline find returns npos, and substr then gives the whole text. The line end itself
  // is not part of the result.
  std::string all = read_file(path);
  return all.substr(0, all.find('\n'));
}

// An environment variable set (or unset with null) for one test.
class EnvSetting {
 public:
  EnvSetting(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // a change to the environment.
    if (const char* old = std::getenv(name)) old_ = std::string(old);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // The optional tells a variable that was unset from one that was set to an empty text, so each
  // comes back in its own state.
  ~EnvSetting() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Just the pointer is kept, and the destructor uses it again, so the name must outlive the
  // object.
  const char* name_;
  std::optional<std::string> old_;
};

// Runs the full runtime's start-up on the demo's order-line block in this process, as
// dbrun does before its first screen: files open, dictionary loaded, hooks installed.
class DemoOrderLines : public ::testing::Test {
 protected:
  // Runs once for each suite, also for the fixtures derived from this one, and gives every suite a
  // fresh directory. Tests within a suite share its files, so whatever a test adds there it must
  // also remove.
  static void SetUpTestSuite() {
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/dbs_lookup_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    std::string cmd = std::string("'") + DBSUITE_BIN_DIR + "/dbtool' demo '" + root_ +
                      "/inst' >/dev/null 2>&1";
    // Anything but a clean exit of dbtool, including a program that is not there, leaves this
    // false, and SetUp then skips the tests.
    demo_made_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  void SetUp() override {
    if (!demo_made_) GTEST_SKIP() << "dbtool must be built to lay out the demo installation";
    inst_ = root_ + "/inst";
    // Kept for TearDown, which must leave the installation before the suite's directory is
    // deleted.
    old_cwd_ = std::filesystem::current_path();
    // The call block names its system directory as the relative SYS\, so the process has to stand
    // in the installation before start-up runs. Start-up comes last because it works on the call
    // block and console prepared in the two calls before it.
    std::filesystem::current_path(inst_);
    reset_program_state();
    start_console("");
    runtime_startup();
  }

  void TearDown() override {
    // TearDown also runs after a skipped SetUp. Nothing was opened then, and old_cwd_ is still
    // empty, which current_path would refuse with an exception.
    if (!demo_made_) return;
    dbs::free_dictionary();
    dbs::close_all(1);
    dbs::ixfile_reset();
    dbs::dictionary_reset();
    // The dictionary load installed routines of this runtime in process-wide tables. Both tables
    // go back to their defaults so that later tests do not call into it.
    dbs::runtime_hooks_reset();
    dbs::hook_routines() = dbs::HookRoutines{};
    plat::console_stop();
    dbs::reset_call_block();
    std::filesystem::current_path(old_cwd_);
  }

  static void reset_program_state() {
    reset_runtime(Variant::Full);
    dbs::set_cb_status(dbs::kStatusCallBlock);
    dbs::set_cb_user_name("ANN");
    dbs::set_cb_restriction("0");
    dbs::set_cb_port("01");
    dbs::set_cb_system_dir("SYS\\");
    // Names are padded to their fixed widths in the call block: seven characters for the block ID,
    // six for the screen name.
    dbs::set_cb_block_id("ORDL   ");
    dbs::set_cb_screen_name("MAIN  ");
    dbs::set_cb_title("ORDER LINES");
  }

  static void start_console(const std::string& keys) {
    // A test may call this again to replace the empty key script from SetUp, so a console that is
    // already running is ended first.
    plat::console_stop();
    plat::video_reset();
    std::string error;
    // A failed ASSERT returns from this helper and not from the test that called it. The test is
    // marked as failed but goes on.
    ASSERT_TRUE(plat::console_start_headless(keys, error)) << error;
    plat::set_exhausted_throws(true);
  }

  static std::string text(int field) { return dbs::dictionary().fields[field].buffer; }
  // Pads or cuts the value to the field's exact length, then copies without a terminator, so the
  // one already behind the text stays. "stale name" in the 24-character name field becomes 10
  // characters and 14 blanks.
  static void set_text(int field, std::string value) {
    dbs::FieldDesc& f = dbs::dictionary().fields[field];
    value.resize(f.length, ' ');
    std::memcpy(f.buffer, value.data(), f.length);
  }
  // Rows count from 1 as in the snapshots, while the cell array counts from 0. The result has the
  // full screen width, trailing blanks included.
  static std::string row_text(int row) {
    std::string out;
    for (int c = 0; c < plat::kScreenCols; ++c) {
      out += static_cast<char>(plat::video().cells[row - 1][c].ch);
    }
    return out;
  }

  static std::string root_;
  static bool demo_made_;
  std::string inst_;
  std::filesystem::path old_cwd_;
};

std::string DemoOrderLines::root_;
bool DemoOrderLines::demo_made_ = false;

// Order-line fields of the demo: 3 customer number (copies the name into 4, kind L), 5 part
// number (copies the description into 6, kind L, and the price into 7, kind D).
constexpr int kCustNo = 3, kCustName = 4, kPartNo = 5, kPartDesc = 6, kPrice = 7;

// SetUp has already run start-up, so the test merely reads the hooks. Display and record read
// share one routine, which the refresh tests below call directly.
TEST_F(DemoOrderLines, TheDictionaryLoadInstallsTheLookupRoutines) {
  EXPECT_EQ(dbs::runtime_hooks().lookup_handler, &run_lookup);
  EXPECT_EQ(dbs::runtime_hooks().display, &refresh_lookup_copies);
  EXPECT_EQ(dbs::runtime_hooks().record_read, &refresh_lookup_copies);
}

// The rule under test: L targets are refreshed in Add, Change and Inquire, a D target in Add
// alone, and nothing is copied while no command is active.
struct RefreshCase {
  char command;
  bool names_copied;  // kind L targets
  bool price_copied;  // the kind D target
};

// The base is already a Test, so the parameter comes in through WithParamInterface; TestWithParam
// would bring in a second Test base.
class RefreshCopies : public DemoOrderLines,
                      public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshCopies, CopiesFollowTheCommand) {
  const RefreshCase& c = GetParam();
  // PART: prefix 6, part number 6, description 24, price 9; CUST: prefix 6, number 5, name 24.
  std::string part = first_record(inst_ + "/DATA/PART.TXT");
  std::string cust = first_record(inst_ + "/DATA/CUST.TXT");
  // Both keys come from records read just now, so the lookups find their record whatever the demo
  // data holds.
  set_text(kPartNo, part.substr(6, 6));
  set_text(kCustNo, cust.substr(6, 5));
  // These texts differ from the stored ones, so a field that was copied can be told from one that
  // was left alone.
  set_text(kPartDesc, "stale description");
  set_text(kCustName, "stale name");
  set_text(kPrice, "   999.99");
  // The refresh decides by the current command, which therefore has to be set before the call.
  runtime_state().current_command = c.command;

  // The result is 1 in every row, also when no command is active and nothing is copied, so it does
  // not tell whether a field changed.
  EXPECT_EQ(refresh_lookup_copies(), 1);

  // The offsets follow from the widths above: the description starts at 6 + 6 = 12, the price at
  // 12 + 24 = 36, and the customer name at 6 + 5 = 11.
  EXPECT_EQ(text(kPartDesc), c.names_copied ? part.substr(12, 24) : "stale description       ");
  EXPECT_EQ(text(kCustName), c.names_copied ? cust.substr(11, 24) : "stale name              ");
  EXPECT_EQ(text(kPrice), c.price_copied ? part.substr(36, 9) : "   999.99");
  EXPECT_EQ(text(kPartNo), part.substr(6, 6)) << "the key field itself is kept";
}

INSTANTIATE_TEST_SUITE_P(Commands, RefreshCopies,
                         ::testing::Values(RefreshCase{' ', false, false},
                                           RefreshCase{'A', true, true},
                                           RefreshCase{'C', true, false},
                                           RefreshCase{'I', true, false}),
                         [](const ::testing::TestParamInfo<RefreshCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter's name, so the blank command needs a word of its own.
                           return info.param.command == ' '
                                      ? std::string("NoCommand")
                                      : std::string("Command") + info.param.command;
                         });

TEST_F(DemoOrderLines, RefreshWithAMissingLookupKeyKeepsTheRecord) {
  set_text(kPartNo, "ZZ9999");
  set_text(kPartDesc, "kept");
  runtime_state().current_command = 'I';
  // A key that is not on file neither blanks the old copy nor changes the result, so the record
  // can still be shown.
  EXPECT_EQ(refresh_lookup_copies(), 1);
  EXPECT_EQ(text(kPartDesc), "kept                    ");
}

// Parses the stand-in program's "name=value" report.
std::map<std::string, std::string> stub_report(const std::string& path) {
  std::map<std::string, std::string> out;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    // Splits at the first equals sign, so a value may hold more of them. Lines without one are
    // ignored, and a repeated name keeps its last value.
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

class LookupHandOver : public DemoOrderLines {
 protected:
  void SetUp() override {
    DemoOrderLines::SetUp();
    // A skip inside the base SetUp returns from that function alone. Without this check the link
    // would be made in a directory that may not exist.
    if (IsSkipped()) return;
    // A program of that name in the current directory comes before any other.
    std::filesystem::create_symlink(std::string(DBSUITE_TESTPROG_DIR) + "/lookup_stub",
                                    inst_ + "/QVLKUP.EXE");
    report_ = root_ + "/stub_report.txt";
  }
  void TearDown() override {
    // inst_ is empty when SetUp was skipped. Otherwise the link must go, because the next test of
    // the suite makes it again in the same installation and create_symlink fails on an existing
    // name.
    if (!inst_.empty()) std::filesystem::remove(inst_ + "/QVLKUP.EXE");
    // An old report would let the next test pass on values from this one.
    std::filesystem::remove(report_);
    DemoOrderLines::TearDown();
  }
  std::string report_;
};

TEST_F(LookupHandOver, TheChosenKeyLandsInTheFieldAndTheCallBlockIsRestored) {
  EnvSetting key("LOOKUP_STUB_KEY", "10234");
  EnvSetting report("LOOKUP_STUB_REPORT", report_.c_str());
  EnvSetting keys(kLookupKeysEnv, "/tmp/lookup-keys.txt");
  EnvSetting dump(kLookupScreenOutEnv, nullptr);
  // This process has a screen dump of its own while the lookup's variable is unset. The child must
  // then see no dump path at all, and this value must be back afterwards.
  EnvSetting own_dump("DBSUITE_SCREEN_OUT", "/tmp/never-written-by-the-child.txt");
  set_text(kCustNo, "99999");
  // Add is a command under which the refresh would copy the name, so this text staying in place
  // shows that run_lookup itself does not refresh the copies.
  set_text(kCustName, "untouched");
  runtime_state().current_command = 'A';
  const char* keys_before = std::getenv("DBSUITE_KEYS");
  // Copied into a string, because the pointer from getenv may become invalid when run_lookup
  // changes the variables.
  std::string own_keys = keys_before ? keys_before : "(unset)";
  // The length is given because the block is compared as raw bytes, and a zero byte in it would
  // otherwise end the copy early.
  std::string before(reinterpret_cast<const char*>(dbs::call_block.bytes),
                     dbs::kCallBlockSize);

  run_lookup("CUST", kCustNo);

  std::map<std::string, std::string> seen = stub_report(report_);
  // The program name and two addresses: the call block first, the key return area second. A name
  // absent from the report reads as an empty string here and fails the comparison.
  ASSERT_EQ(seen["argc"], "3");
  int fd1 = -1, fd2 = -1;
  int64_t off1 = -1, off2 = -1;
  ASSERT_TRUE(dbs::parse_far_address(seen["arg1"], fd1, off1)) << seen["arg1"];
  ASSERT_TRUE(dbs::parse_far_address(seen["arg2"], fd2, off2)) << seen["arg2"];
  EXPECT_EQ(fd1, fd2) << "one shared-memory file for both";
  EXPECT_EQ(off1, 0);
  // The key return area follows at 0x118, which is 280 bytes from the start of the shared memory.
  EXPECT_EQ(off2, 0x118);
  // An address is written as a star, the descriptor in decimal, a dash and the offset in
  // hexadecimal. Descriptor 5 would give *5-118.
  EXPECT_EQ(seen["arg2"], "*" + std::to_string(fd2) + "-118");
  EXPECT_EQ(seen["block"], "CUST   ");
  EXPECT_EQ(seen["title"], "Lookup on CUST from ORDL");
  // The caller's own MAIN is not passed on. The lookup starts with a blank screen name, which is
  // why the key scripts further down begin by typing one.
  EXPECT_EQ(seen["screen"], "      ");
  EXPECT_EQ(seen["user"], "ANN");
  EXPECT_EQ(seen["area_zero"], "yes");
  EXPECT_EQ(seen["keys"], "/tmp/lookup-keys.txt");
  EXPECT_EQ(seen["dump"], "(unset)") << "the child must not overwrite this program's dump";

  EXPECT_EQ(text(kCustNo), "10234");
  EXPECT_EQ(text(kCustName), "untouched               ") << "the edit runs again later";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dbs::call_block.bytes),
                        dbs::kCallBlockSize),
            before);
  EXPECT_STREQ(std::getenv("DBSUITE_SCREEN_OUT"), "/tmp/never-written-by-the-child.txt");
  const char* keys_after = std::getenv("DBSUITE_KEYS");
  EXPECT_EQ(keys_after ? keys_after : "(unset)", own_keys);
  // The screen is painted again: the title is back on row 1.
  EXPECT_NE(row_text(1).find("ORDER LINES"), std::string::npos) << row_text(1);
}

// An area still zero after the run means no key and keeps the field. That differs from a key of
// blanks, which does overwrite it, as the last test below shows.
TEST_F(LookupHandOver, NothingReturnedLeavesTheFieldAsItWas) {
  EnvSetting key("LOOKUP_STUB_KEY", nullptr);
  EnvSetting report("LOOKUP_STUB_REPORT", report_.c_str());
  set_text(kCustNo, "99999");
  run_lookup("CUST", kCustNo);
  EXPECT_EQ(stub_report(report_)["area_zero"], "yes");
  EXPECT_EQ(text(kCustNo), "99999");
}

TEST_F(DemoOrderLines, AProgramThatCannotStartGivesE030AndKeepsTheField) {
  // A lookup program in the current directory that cannot be executed.
  std::ofstream(inst_ + "/QVLKUP.EXE") << "not a program\n";
  // With this search path no other program of that name can be found in place of the one that
  // fails.
  EnvSetting path("PATH", "/nonexistent");
  // The console from SetUp has no keys, and the message waits for a reply. The x typed here is
  // handed back as a capital X.
  start_console("x{ENTER}");
  set_text(kCustNo, "99999");
  std::string before(reinterpret_cast<const char*>(dbs::call_block.bytes),
                     dbs::kCallBlockSize);

  run_lookup("CUST", kCustNo);

  // The installation is shared by the suite, so this file must not stay for the next test.
  std::filesystem::remove(inst_ + "/QVLKUP.EXE");
  EXPECT_EQ(dbs::last_message_reply(), 'X') << "a message waited for the user's reply";
  EXPECT_EQ(text(kCustNo), "99999");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dbs::call_block.bytes),
                        dbs::kCallBlockSize),
            before);
}


// ---- whole programs: dbrun on the demo's order lines, QVLKUP started by it ----

// Stored order-line record: prefix 6, order number 6, line 3, customer 5, part 6, price 9.
constexpr int kOrdlReclen = 57;
// Sums of the widths above: 6 + 6 + 3 = 15 for the customer, 15 + 5 = 20 for the part, 20 + 6 = 26
// for the price. The price ends at 35, and 22 further characters fill the 57.
constexpr int kOrdCust = 15, kOrdPart = 20, kOrdPrice = 26;

class LookupScenario : public records_test::RecordScenario {
 protected:
  void SetUp() override {
    RecordScenario::SetUp();
    if (IsSkipped()) return;
    lookup_keys_ = root_ + "/lookup_keys.txt";
    lookup_dump_ = root_ + "/lookup_dump.txt";
    // The settings are built here because their paths are known only after the base SetUp. They
    // are optional members so that TearDown can end them before the base cleans up; after a skip
    // they are empty and the reset does nothing.
    keys_env_.emplace(kLookupKeysEnv, lookup_keys_.c_str());
    dump_env_.emplace(kLookupScreenOutEnv, lookup_dump_.c_str());
  }
  void TearDown() override {
    keys_env_.reset();
    dump_env_.reset();
    RecordScenario::TearDown();
  }

  // Runs dbrun on the order lines with `keys`; the lookup runtime gets `lookup_keys`.
  dbrun_test::RunResult run_order_lines(const std::string& keys, const std::string& lookup_keys,
                                        const std::string& block = "ORDL") {
    // The key file is closed at the end of the statement, before the programs start. The old dump
    // is removed next, so an empty lookup_dump afterwards means that this run's lookup wrote none.
    std::ofstream(lookup_keys_, std::ios::trunc) << lookup_keys;
    std::filesystem::remove(lookup_dump_);
    return run("dbtool run dbrun --block " + block + " --user ANN --title ORDERS", keys);
  }

  std::string lookup_dump() const { return read_file(lookup_dump_); }

  std::vector<std::string> order_lines() {
    return records_test::read_records(data_path("ORDL"), kOrdlReclen);
  }
  // The stored field of a record of `code` whose key (at offset 6) is `key`.
  std::string stored(const std::string& code, int reclen, const std::string& key, int offset,
                     int width) {
    // The key is matched at offset 6, just behind the record prefix, while the offset of the
    // wanted field counts from the start of the record. A record that is not found or is too short
    // gives an empty string.
    std::string rec =
        records_test::find_record(records_test::read_records(data_path(code), reclen), 6, key);
    return rec.size() >= static_cast<size_t>(offset + width) ? rec.substr(offset, width) : "";
  }
  std::string customer_name(const std::string& number) {
    return stored("CUST", records_test::kCustReclen, number, 11, 24);
  }
  std::string part_description(const std::string& part) {
    return stored("PART", kPartReclen, part, 12, 24);
  }
  std::string part_price(const std::string& part) { return stored("PART", kPartReclen, part, 36, 9); }

  static constexpr int kPartReclen = 51;
  std::string lookup_keys_, lookup_dump_;
  std::optional<EnvSetting> keys_env_, dump_env_;
};

// Text of row `row` (1-based) in a snapshot, from column `col` on.
std::string at(const dbrun_test::RunResult& r, int snap, int row, int col, size_t len) {
  const std::string& text = r.row(snap, row);
  // Columns count from 1: column 28 with length 5 is substr(27, 5) and needs a row of at least 32
  // characters. A shorter row gives an empty string instead of an exception.
  return text.size() >= col - 1 + len ? text.substr(col - 1, len) : std::string();
}

// The lookup runtime: customer screen, Inquire on 10004, stop browsing, F10.
const char* const kPickCustomer10004 = "MAIN{ENTER}{ENTER}I{ENTER}10004{ENTER}S{ENTER}{F10}";

TEST_F(LookupScenario, AddLooksUpAMissingCustomerAndCopiesIntoShownAndDataFields) {
  // Customer 12345 is not on file, so the edit stops with a message that L answers by starting the
  // lookup. The Enter after the second snapshot runs the edit again on the returned key, and the
  // copies follow from it.
  dbrun_test::RunResult r = run_order_lines(
      "MAIN{ENTER}{ENTER}A{ENTER}777777{ENTER}1{ENTER}"
      "12345{ENTER}{SNAP}L{ENTER}{SNAP}{ENTER}"
      "HW1001{ENTER}{ENTER}5{ENTER}{ENTER}2601{ENTER}900{ENTER}0315{ENTER}{SNAP}Y{ENTER}{F10}",
      kPickCustomer10004);
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  ASSERT_GE(r.snaps.size(), 3u) << r.dump;
  EXPECT_NE(r.row(0, 24).find("E026"), std::string::npos) << r.row(0, 24);
  EXPECT_NE(r.row(0, 24).find("CUST"), std::string::npos) << r.row(0, 24);
  // Back from the lookup runtime: the chosen key is in the field, the screen painted again.
  EXPECT_EQ(at(r, 1, 10, 28, 5), "10004") << r.row(1, 10);
  EXPECT_EQ(at(r, 1, 1, 37, 6), "ORDERS") << "title restored: " << r.row(1, 1);

  // The lookup runtime saw the changed call block and the user's inquiry.
  std::string child = lookup_dump();
  EXPECT_NE(child.find("Lookup on CUST from ORDL"), std::string::npos) << child;
  EXPECT_NE(child.find("Harold Patel"), std::string::npos) << child;

  // At the confirmation: copies into the shown fields and, during Add, the data field.
  const std::string name = customer_name("10004");
  // An empty name would also equal the empty string that at() returns for a short row, so the
  // comparison below needs a real one.
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(at(r, 2, 10, 36, 24), name) << r.row(2, 10);
  EXPECT_EQ(at(r, 2, 11, 36, 24), part_description("HW1001")) << r.row(2, 11);
  // The key is the order number followed by the line number, right-aligned in three characters:
  // "777777" and "  1".
  std::string rec = records_test::find_record(order_lines(), 6, "777777  1");
  ASSERT_FALSE(rec.empty());
  EXPECT_EQ(rec.substr(kOrdCust, 5), "10004");
  EXPECT_EQ(rec.substr(kOrdPart, 6), "HW1001");
  EXPECT_EQ(rec.substr(kOrdPrice, 9), part_price("HW1001")) << "a D target is copied in Add";
  EXPECT_EQ(check(), 0);
}

TEST_F(LookupScenario, ChangeLooksUpACustomerAndLeavesTheDataFieldCopiesAlone) {
  // Read before the run, so that the old price is known when the changed record is compared.
  std::string before = records_test::find_record(order_lines(), 6, "100001  1");
  ASSERT_FALSE(before.empty());
  const std::string old_price = before.substr(kOrdPrice, 9);
  ASSERT_NE(old_price, part_price("HW1001")) << "the demo data must tell the prices apart";
  dbrun_test::RunResult r = run_order_lines(
      "MAIN{ENTER}{ENTER}C{ENTER}100001{ENTER}1{ENTER}"
      "12345{ENTER}L{ENTER}{ENTER}HW1001{ENTER}"
      // Price, quantity, date, period, time and delivery day kept as stored.
      "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{SNAP}Y{ENTER}{F10}",
      kPickCustomer10004);
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  ASSERT_GE(r.snaps.size(), 1u) << r.dump;
  EXPECT_EQ(at(r, 0, 10, 28, 5), "10004") << r.row(0, 10);
  EXPECT_EQ(at(r, 0, 10, 36, 24), customer_name("10004")) << r.row(0, 10);
  EXPECT_EQ(at(r, 0, 11, 36, 24), part_description("HW1001")) << r.row(0, 11);

  std::string after = records_test::find_record(order_lines(), 6, "100001  1");
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.substr(kOrdCust, 5), "10004");
  EXPECT_EQ(after.substr(kOrdPart, 6), "HW1001");
  EXPECT_EQ(after.substr(kOrdPrice, 9), old_price) << "a D target is not copied in Change";
  EXPECT_EQ(check(), 0);
}

TEST_F(LookupScenario, InquireShowsCopiedFieldsThatAreNotStored) {
  std::string rec = records_test::find_record(order_lines(), 6, "100001  1");
  ASSERT_FALSE(rec.empty());
  // The lookup gets no keys because none is started: dbrun itself fetches the name and the
  // description from the other files when it shows the record. The stored record holds just the
  // two numbers used here to find the expected texts.
  dbrun_test::RunResult r = run_order_lines(
      "MAIN{ENTER}{ENTER}I{ENTER}100001{ENTER}1{ENTER}{SNAP}S{ENTER}{F10}", "");
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  ASSERT_GE(r.snaps.size(), 1u) << r.dump;
  EXPECT_EQ(at(r, 0, 10, 36, 24), customer_name(rec.substr(kOrdCust, 5))) << r.row(0, 10);
  EXPECT_EQ(at(r, 0, 11, 36, 24), part_description(rec.substr(kOrdPart, 6))) << r.row(0, 11);
  EXPECT_EQ(check(), 0);
}

TEST_F(LookupScenario, ALookupProgramThatCannotStartGivesE030AndTheFieldKeepsItsValue) {
  // Found first in the installation directory, and not a program.
  std::ofstream(inst_ + "/QVLKUP.EXE") << "not a program\n";
  // L fails with E030 and X answers it. Enter then runs the edit again on the unchanged 12345,
  // which brings E026; after that X, F2 and F10 leave without storing a record.
  dbrun_test::RunResult r = run_order_lines(
      "MAIN{ENTER}{ENTER}A{ENTER}777777{ENTER}1{ENTER}"
      "12345{ENTER}L{ENTER}{SNAP}X{ENTER}{ENTER}{SNAP}X{ENTER}{F2}{F10}",
      kPickCustomer10004);
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  ASSERT_GE(r.snaps.size(), 2u) << r.dump;
  EXPECT_NE(r.row(0, 24).find("E030"), std::string::npos) << r.row(0, 24);
  EXPECT_NE(r.row(0, 24).find("ANN"), std::string::npos) << r.row(0, 24);
  // The edit runs again on the kept value: not on file once more.
  EXPECT_NE(r.row(1, 24).find("E026"), std::string::npos) << r.row(1, 24);
  EXPECT_EQ(at(r, 1, 10, 28, 5), "12345") << r.row(1, 10);
  EXPECT_TRUE(lookup_dump().empty());
  EXPECT_TRUE(records_test::find_record(order_lines(), 6, "777777  1").empty());
  EXPECT_EQ(check(), 0);
}


TEST_F(LookupScenario, ACompositeLookupKeySpreadsBackwardsOverItsFields) {
  // SHIP: its field 4 must name an order line by order number (field 2) and line (field 4);
  // the work field 3 between them is passed over when the key comes back.
  add_block("SHIP", {{1, "SHIPNO", 4, 'K'},
                     {2, "ORDERNO", 6, 'K'},
                     {3, "MEMO", 5, 'U'},
                     {4, "LINE", 3, 'K', 646, ' ', 'N', "", "ORDL(2|4)"},
                     {5, "NOTE", 10, 'K'}});
  dbs::ScreenFormat screen;
  screen.header = dbs::make_screen_header("SHIP", "MAIN", "");
  for (int f = 1; f <= 5; ++f) {
    // Fields 1 to 5 stand on rows 7 to 11, value at column 28 and prompt at column 5, with item
    // numbers in steps of 5. The row checks below rely on this layout.
    screen.items.push_back(
        dbs::make_field_item("SHIP", "MAIN", 5 * f, 'V', 6 + f, 28, f, 6 + f, 5));
  }
  add_screen(screen);
  dbrun_test::RunResult r = run_order_lines(
      "MAIN{ENTER}{ENTER}A{ENTER}S001{ENTER}999999{ENTER}memo{ENTER}9{ENTER}{SNAP}"
      "L{ENTER}{SNAP}{ENTER}hello{ENTER}Y{ENTER}{F10}",
      "MAIN{ENTER}{ENTER}I{ENTER}100001{ENTER}1{ENTER}S{ENTER}{F10}", "SHIP");
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  ASSERT_GE(r.snaps.size(), 2u) << r.dump;
  EXPECT_NE(r.row(0, 24).find("ORDL"), std::string::npos) << r.row(0, 24);
  EXPECT_NE(lookup_dump().find("Lookup on ORDL from SHIP"), std::string::npos);
  EXPECT_EQ(at(r, 1, 7, 28, 4), "S001");
  // The returned key is "100001  1". Field 4 takes the last three characters, field 3 is passed
  // over, and field 2 takes the six that remain, so nothing is left to disturb field 1.
  EXPECT_EQ(at(r, 1, 8, 28, 6), "100001");
  EXPECT_EQ(at(r, 1, 9, 28, 5), "memo ");
  EXPECT_EQ(at(r, 1, 10, 28, 3), "  1");
  // Record: prefix, SHIPNO, ORDERNO, LINE, NOTE (the work field is not stored).
  std::vector<std::string> ships = records_test::read_records(data_path("SHIP"), 6 + 4 + 6 + 3 + 10);
  ASSERT_EQ(ships.size(), 1u);
  // Behind the prefix stand 4 + 6 + 3 + 10 = 23 characters. The memo typed into work field 3 is
  // not among them, although it was still on the screen after the lookup.
  EXPECT_EQ(ships[0].substr(6), "S001100001  1hello     ");
  EXPECT_EQ(check(), 0);
}


TEST_F(LookupScenario, LeavingTheLookupWithoutARecordReturnsTheBlankKey) {
  // The lookup opens its screen and ends without an inquiry, so the key of its blank record comes
  // back and wipes the typed 12345. The next Enter runs the edit on blanks, which are not on file
  // either.
  dbrun_test::RunResult r = run_order_lines(
      "MAIN{ENTER}{ENTER}A{ENTER}777777{ENTER}1{ENTER}"
      "12345{ENTER}L{ENTER}{SNAP}{ENTER}{SNAP}X{ENTER}{F2}{F10}",
      "MAIN{ENTER}{ENTER}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  ASSERT_GE(r.snaps.size(), 2u) << r.dump;
  EXPECT_EQ(at(r, 0, 10, 28, 5), "     ") << r.row(0, 10);
  EXPECT_NE(r.row(1, 24).find("E026"), std::string::npos) << r.row(1, 24);
  EXPECT_EQ(check(), 0);
}

}  // namespace
}  // namespace dbrun
