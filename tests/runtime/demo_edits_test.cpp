// The values that dbtool stores, under the runtime's field edits: the demo's generated
// records and the numbers typed into the dictionary's own description, on a demo
// installation laid out by the dbtool program and opened in this process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "runtime/field_edits.h"
#include "storage/ixfile.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/named_file.h"

namespace dbs {
namespace {

// The installation as the programs that dbtool starts see it: the current directory, and
// the call block naming its system directory.
class DemoInstallation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/dbs_demo_edits_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    std::string cmd = std::string("'") + DBSUITE_BIN_DIR + "/dbtool' demo '" + root_ +
                      "/inst' >/dev/null 2>&1";
    demo_made_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  void SetUp() override {
    if (!demo_made_) GTEST_SKIP() << "dbtool must be built to lay out the demo installation";
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_ + "/inst");
    ixfile_reset();
    reset_call_block();
    set_cb_system_dir("SYS\\");
  }

  void TearDown() override {
    if (!demo_made_) return;
    free_dictionary();
    close_all(1);
    ixfile_reset();
    dictionary_reset();
    reset_call_block();
    std::filesystem::current_path(old_cwd_);
  }

  static std::string root_;
  static bool demo_made_;
  std::filesystem::path old_cwd_;
};

std::string DemoInstallation::root_;
bool DemoInstallation::demo_made_ = false;

// Maintained with the runtime on screen DICT, the dictionary's numbers were kept as typed:
// a field number typed "7" made the key "NOTE7  ", which no reader takes for field 7.
TEST_F(DemoInstallation, NumbersTypedIntoTheDictionaryAreStoredRightAligned) {
  std::string error;
  ASSERT_TRUE(load_dictionary_quiet(kDictionaryFileCode, error)) << error;
  Dictionary& d = dictionary();
  struct Case {
    int field;
    const char* typed;
    const char* stored;
  } cases[] = {{2, "7", "  7"}, {5, "3", " 3"}, {6, "240", "240"}, {16, "7.2", " 7.2"},
               {16, "10", "10.0"}};
  for (const auto& c : cases) {
    std::string text = c.typed;
    text.resize(d.fields[c.field].length, ' ');
    std::copy(text.begin(), text.end(), d.fields[c.field].buffer);
    EditOutcome outcome = apply_edit({.field = c.field, .command = 'A'});
    EXPECT_TRUE(outcome.accepted()) << c.field << " " << c.typed << ": " << outcome.code;
    EXPECT_STREQ(d.fields[c.field].buffer, c.stored) << c.field << " " << c.typed;
  }
}

// A Change runs every kept field through its edit again: a generated value that the edit
// refuses or rewrites (a stored date whose year is below 80 reads as MMDDYY) would stop the
// user at every record.
TEST_F(DemoInstallation, EveryStoredValuePassesItsEditUnchangedAsAChangeKeepsIt) {
  for (const char* block : {"CUST", "PART", "ORDL", "A13B"}) {
    std::string error;
    ASSERT_TRUE(load_dictionary_quiet(block, error)) << block << ": " << error;
    Dictionary& d = dictionary();
    for (LookupFile& lf : d.lookups) {
      open_named_file(lf.code, lf.file, lf.needed_reclen, lf.keylen, "TXT", "ISI");
    }
    open_named_file(d.block_code, d.data_file, d.record_length, d.key_length, "TXT", "ISI");
    int records = 0, edited = 0;
    rewind_file(d.data_file);
    while (read_next(d.data_file, d.fields.data()) == 0) {
      ++records;
      for (int k = 1; k <= d.highest_field; ++k) {
        if (d.edits[k].edit == 0 || !std::islower(static_cast<unsigned char>(d.fields[k].kind)))
          continue;
        const std::string before = d.fields[k].buffer;
        EditOutcome outcome = apply_edit({.field = k, .command = 'C'});
        ASSERT_TRUE(outcome.accepted()) << block << " field " << k << " '" << before
                                        << "': " << outcome.code << " " << outcome.argument;
        ASSERT_EQ(std::string(d.fields[k].buffer), before) << block << " field " << k;
        ++edited;
      }
    }
    EXPECT_GT(records, 0) << block;
    EXPECT_GT(edited, records) << block;
    free_dictionary();
  }
}

}  // namespace
}  // namespace dbs
