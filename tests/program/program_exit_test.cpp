/*
 * Checks the end of a run: program_exit updates the main file's record count, stores the counters
 * in the call block, closes the print file and hands the call block back, while report_fatal shows
 * a failure and sets the status that is handed back. The two are linked by shared state: the call
 * block's status and the quit flag in exit_state(). A status set by report_fatal must outlast
 * program_exit. Tests that read the call block back name a file for it first, and keys are queued
 * with start() before a report waits for one.
 */
#include "program/program_exit.h"

#include <gtest/gtest.h>

#include <string>

#include "sysfiles/call_block.h"
#include "storage/ixfile.h"
#include "sysfiles/messages.h"
#include "program/print_route.h"
#include "platform/console.h"
#include "tests/support/program_fixture.h"
#include "sysfiles/named_file.h"

namespace {

using dbs_test::ProgramTest;

int g_exit_code = -1;
// Stands in for the real end of the process, so program_exit returns to the test. The code starts
// at -1, which shows when no exit took place.
void record_exit(int code) { g_exit_code = code; }

class ProgramExitTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    g_exit_code = -1;
    dbs::exit_state().exit_fn = record_exit;
  }

  // The call block travels in a file, which program_exit writes again.
  void hand_back_to_file() {
    dbs::call_block_origin.source = dbs::CallBlockSource::File;
    dbs::call_block_origin.path = dir_ + "/callblock";
  }
  std::string handed_back_status() {
    std::ifstream in(dir_ + "/callblock", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing or short file gives "size N" in place of the status, so the failed comparison says
    // what was wrong.
    if (bytes.size() != dbs::kCallBlockSize) return "size " + std::to_string(bytes.size());
    return bytes.substr(dbs::kCbStatusOffset, 12);
  }

  // The count must be six characters wide. A record is 30 bytes: 6 of flags, the 7-byte key, 7 for
  // "DATA   ", then the count at offset 20 and 4 blanks. stored_count reads the same offset.
  void make_location_file(const std::string& count) {
    make_pair("A03B", 7);
    add_records("A03B", 30, 7,
                {{"CUST   ", "Y  0  CUST   DATA   " + count + "    "},
                 {"ORDR   ", "Y  0  ORDR   DATA       40    "}});
  }
  std::string stored_count(const char* key) {
    dbs::IxFile file;
    EXPECT_EQ(dbs::register_indexed(file, dos("A03B"), 30, 7, "TXT", "ISI"), 0);
    char rec[31];
    // The entry with the null pointer ends the list. The buffer is 31 bytes to leave room for a
    // terminator after the 30 of the record.
    dbs::FieldDesc list[] = {{rec, 30, 'I'}, {nullptr, 0, 0}};
    std::string out = dbs::read_by_key(file, list, key) == 0 ? std::string(rec + 20, 6) : "";
    dbs::close_indexed(file);
    return out;
  }
};

TEST_F(ProgramExitTest, OnlyTheCallersStatusBecomesNormalTerm) {
  struct Case {
    const char* before;
    const char* after;
  };
  // A status still at "CALL BLOCK  " means nothing has replaced it during the run, and it becomes
  // "NORMAL TERM "; another status is passed on as it stands. All are padded to 12 characters.
  const Case cases[] = {{"CALL BLOCK  ", "NORMAL TERM "},
                        {"FILE MISSING", "FILE MISSING"},
                        {"I/O ERROR   ", "I/O ERROR   "},
                        {"NO SCREEN OK", "NO SCREEN OK"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    start("");
    dbs::set_cb_status(c.before);
    hand_back_to_file();
    EXPECT_EQ(dbs::program_exit(), 0);
    EXPECT_EQ(g_exit_code, 0);
    EXPECT_EQ(handed_back_status(), c.after);
  }
}

TEST_F(ProgramExitTest, FileMissingFromAFatalReportSurvivesTheExit) {
  // No message file at all: the report shows the fixed texts and ends the program.
  dbs::ixfile_state().failed_path = "X:\\SYS\\A06B.ISI";
  // The snapshot is taken while the fixed texts are on the screen, because ENTER clears them and
  // the cells checked later are blank.
  start("{SNAP}{ENTER}");
  dbs::set_cb_title("CUSTOMERS");
  EXPECT_EQ(dbs::report_fatal(dbs::kFatalNotOpened), dbs::kFatalNotOpened);
  EXPECT_EQ(dbs::exit_state().quit, 1);
  const std::string& snap = plat::headless_snapshots();
  EXPECT_NE(snap.find("    The System Message File is missing, or you've run out of file "
                      "handles."),
            std::string::npos);
  EXPECT_NE(snap.find(std::string(24, ' ') + "Please Contact System Control..."),
            std::string::npos);
  EXPECT_EQ(row_text(23), std::string(80, ' '));  // cleared after ENTER
  hand_back_to_file();
  EXPECT_EQ(dbs::program_exit(), 0);
  EXPECT_EQ(handed_back_status(), "FILE MISSING");
}

TEST_F(ProgramExitTest, RecordCountOfTheMainFileMovesByAddedMinusDeleted) {
  struct Case {
    const char* what;
    bool program_opened_a03b;
    const char* key;
    const char* cust_after;
  };
  // Five added and two deleted turn 10 into 10 + 5 - 2 = 13; the four changed records do not
  // count. A key with no location record, or no key at all, leaves the counts alone. The ORDR
  // record must stay at 40 in every case.
  const Case cases[] = {{"location file opened by the program", true, "CUST", "    13"},
                        {"location file opened at exit", false, "CUST", "    13"},
                        {"file without a location record", false, "NONE", "    10"},
                        {"no main file", false, "", "    10"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both states are shared between cases. Resetting the exit state also means that exit_fn has
    // to be set again, or program_exit would not call record_exit.
    dbs::ixfile_reset();
    dbs::exit_state_reset();
    dbs::exit_state().exit_fn = record_exit;
    make_location_file("    10");
    start("");
    dbs::IxFile a03b;
    if (c.program_opened_a03b) {
      dbs::open_named_file("A03B", a03b, 30, 7, "TXT", "ISI");
      // Handing over the open file lets program_exit use it; in the other cases it has to open the
      // location file itself.
      dbs::exit_state().location_file = &a03b;
    }
    dbs::exit_state().main_file_key = c.key;
    dbs::exit_state().added = 5;
    dbs::exit_state().changed = 4;
    dbs::exit_state().deleted = 2;
    hand_back_to_file();
    EXPECT_EQ(dbs::program_exit(), 0);
    EXPECT_EQ(stored_count("CUST   "), c.cust_after);
    EXPECT_EQ(stored_count("ORDR   "), "    40");
  }
}

TEST_F(ProgramExitTest, CountersGoIntoTheCallBlockAndOtherRowsStay) {
  start("");
  dbs::set_cb_counter(1, 0, 7);
  dbs::set_cb_counter(2, 2, 12);
  // program_exit overwrites this 99 with the added count, 3. Columns 0, 1 and 2 of the row take
  // added, changed and deleted, each shown right-aligned in three characters.
  dbs::set_cb_counter(0, 0, 99);  // row 0 is the run's own
  dbs::exit_state().added = 3;
  dbs::exit_state().changed = 2;
  dbs::exit_state().deleted = 1;
  hand_back_to_file();
  dbs::program_exit();
  EXPECT_EQ(dbs::cb_counter_text(0, 0), "  3");
  EXPECT_EQ(dbs::cb_counter_text(0, 1), "  2");
  EXPECT_EQ(dbs::cb_counter_text(0, 2), "  1");
  EXPECT_EQ(dbs::cb_counter_text(1, 0), "  7");
  EXPECT_EQ(dbs::cb_counter_text(2, 2), " 12");
  EXPECT_EQ(dbs::cb_counter_text(1, 1), "  0");
}

TEST_F(ProgramExitTest, ExitingLineIsCentredAndFilesAreClosed) {
  start("");
  // The trailing blanks must not count in the centring: the title is 13 characters without them,
  // and "Exiting " and the blank around it bring the compared text to 23, from column 28 to 50.
  dbs::set_cb_title("CUSTOMER FILE   ");
  ASSERT_EQ(dbs::open_print_dest(0, dbs::kDestSpool), 0);
  // Counted after the spool file is opened, so one handle fewer at the end is the spool file being
  // closed by program_exit.
  int handles = plat::dos_open_handles();
  hand_back_to_file();
  dbs::program_exit();
  // 40 - (13 + 9) / 2 = 29.
  EXPECT_EQ(cells(24, 28, 23), " Exiting CUSTOMER FILE ");
  EXPECT_EQ(plat::dos_open_handles(), handles - 1);
  EXPECT_EQ(dbs::print_state().handle, 0);
}

TEST_F(ProgramExitTest, CallBlockThatCannotBeHandedBackEndsWithCode1) {
  struct Case {
    const char* what;
    bool file_target;
  };
  const Case cases[] = {{"started without a call block", false},
                        {"file in a missing directory", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start("");
    // A default origin names no place to hand the call block back to. The second case names a
    // file, but in a directory that does not exist; both must end with code 1 and a message on the
    // error stream.
    dbs::call_block_origin = dbs::CallBlockOrigin{};
    if (c.file_target) {
      dbs::call_block_origin.source = dbs::CallBlockSource::File;
      dbs::call_block_origin.path = dir_ + "/missing/callblock";
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(dbs::program_exit(), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_exit_code, 1);
    EXPECT_NE(err.find("call block"), std::string::npos) << err;
  }
}

// ---- report_fatal ----

TEST_F(ProgramExitTest, EveryRunStatusIsReportedAsItsRowSays) {
  struct Case {
    int number;
    const char* code;   // message shown, "" for none
    const char* extra;  // text that follows the message
    const char* status;
    int quit;
    int result;
  };
  // The first seven numbers show no message, and the last four of those still set quit. Number 5,
  // the print error, does not end the run: it names the device, comes back as 1001 and drops the
  // destination. Number 4 names the path that failed to open, while 7 to 13 name the pair in use,
  // with the index extension for 11 and 12. Numbers with no row of their own, such as 20 and -7,
  // are shown as they are under "BAD LONGJMP ".
  const Case cases[] = {
      {101, "", "", "CALL BLOCK  ", 0, 101},
      {1001, "", "", "CALL BLOCK  ", 0, 1001},
      {1002, "", "", "CALL BLOCK  ", 0, 1002},
      {1, "", "", "CALL BLOCK  ", 1, 1},
      {3, "", "", "CALL BLOCK  ", 1, 3},
      {6, "", "", "CALL BLOCK  ", 1, 6},
      {1003, "", "", "CALL BLOCK  ", 1, 1003},
      {5, "S012", " PRN", "CALL BLOCK  ", 0, 1001},
      {4, "S001", " X:\\SYS\\CUST.TXT", "FILE MISSING", 1, 4},
      {7, "S006", " DATA\\CUST.TXT", "I/O ERROR   ", 1, 7},
      {8, "S021", " DATA\\CUST.TXT", "I/O ERROR   ", 1, 8},
      {9, "S022", " DATA\\CUST.TXT", "I/O ERROR   ", 1, 9},
      {10, "S023", " DATA\\CUST.TXT", "I/O ERROR   ", 1, 10},
      {11, "S024", " DATA\\CUST.ISI", "I/O ERROR   ", 1, 11},
      {12, "S026", " DATA\\CUST.ISI", "I/O ERROR   ", 1, 12},
      {13, "S025", " DATA\\CUST.TXT", "I/O ERROR   ", 1, 13},
      {20, "S020", " 20", "BAD LONGJMP ", 1, 20},
      {-7, "S020", " -7", "BAD LONGJMP ", 1, -7},
  };
  make_message_file();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // Two keys are queued, a reply and ENTER. A silent report must leave both unread, which is
    // checked below.
    start("*{ENTER}");
    dbs::set_cb_status(dbs::kStatusCallBlock);
    dbs::exit_state().quit = 0;
    // The failed open names its file; every other failure names the pair the operation
    // was about, never a path left over from an earlier failure.
    dbs::ixfile_state().failed_path = "X:\\SYS\\CUST.TXT";
    // Given without an extension: the report adds TXT or ISI according to which of the two files
    // the failure concerns.
    dbs::ixfile_state().operation_path = "DATA\\CUST";
    dbs::ixfile_state().operation_data_ext = "TXT";
    dbs::ixfile_state().operation_index_ext = "ISI";
    dbs::print_state().destination = dbs::kDestParallel;
    dbs::print_state().handle = 0;
    EXPECT_EQ(dbs::report_fatal(c.number), c.result);
    EXPECT_EQ(dbs::cb_status(), c.status);
    EXPECT_EQ(dbs::exit_state().quit, c.quit);
    if (*c.code == '\0') {
      EXPECT_EQ(row_text(24), std::string(80, ' '));
      EXPECT_EQ(plat::headless_keys_left(), 2);
    } else {
      EXPECT_EQ(cells(24, 1, 4), c.code);
      std::string row = row_text(24).substr(0, 74);  // the reply stands at column 75
      while (!row.empty() && row.back() == ' ') row.pop_back();
      std::string extra = c.extra;
      // Comparing just the end of the row checks the added text without tying the table to the
      // wording of the messages.
      EXPECT_EQ(row.substr(row.size() - extra.size()), extra) << row;
    }
    if (c.number == 5) {
      EXPECT_EQ(dbs::print_state().destination, dbs::kDestNone);
    }
  }
}

// An index whose stored key length differs from the one asked for fails inside the open,
// before the file layer knew which file failed; the report still names the index.
TEST_F(ProgramExitTest, KeyLengthReportNamesTheIndexThatFailedToOpen) {
  make_message_file();
  // Built with key length 10 and opened below with 7, which raises the fatal number; that number
  // is then reported in a separate step, as a restart point would do.
  make_pair("CUST", 10);
  start("*{ENTER}");
  dbs::ixfile_state().failed_path = "SYS\\OLD.TXT";
  dbs::IxFile file;
  int status = dbs_test::fatal_status(
      [&] { dbs::register_indexed(file, dos("CUST"), 30, 7, "TXT", "ISI"); });
  ASSERT_EQ(status, dbs::kFatalKeyLength);
  dbs::report_fatal(status);
  EXPECT_EQ(cells(24, 1, 4), "S024");
  std::string row = row_text(24);
  EXPECT_NE(row.find(dos("CUST") + ".ISI"), std::string::npos) << row;
  EXPECT_EQ(row.find("OLD.TXT"), std::string::npos) << row;
}

TEST_F(ProgramExitTest, ColouredScreensReportInLightRed) {
  struct Case {
    const char* attribute;
    int message_attr;
    int after;
  };
  // An empty or zero attribute means no colour: the message is shown in 15 and the screen goes
  // back to 7. With 30 the message is light red, 12, and the screen goes back to 30.
  const Case cases[] = {{"", 15, 7}, {"0", 15, 7}, {"30", 12, 30}};
  make_message_file();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    start("*{ENTER}");
    dbs::set_cb_attribute(c.attribute);
    if (dbs::cb_attribute_value() != 0) dbs::set_attr_byte(dbs::cb_attribute_value());
    dbs::report_fatal(dbs::kFatalIo);
    EXPECT_EQ(attr_at(24, 1), c.message_attr);
    EXPECT_EQ(dbs::screen().attr, c.after);
  }
}

TEST_F(ProgramExitTest, MissingMessageFileDuringAReportShowsTheFixedTexts) {
  // No message file has been made here, so the report has to fall back on its fixed texts; the
  // status is set all the same.
  start("{SNAP}{ENTER}");
  EXPECT_EQ(dbs::report_fatal(dbs::kFatalIo), dbs::kFatalIo);
  EXPECT_EQ(dbs::cb_status(), "I/O ERROR   ");
  EXPECT_NE(plat::headless_snapshots().find("Please Contact System Control..."),
            std::string::npos);
}

// A message file whose records are damaged fails every message with a fatal number of its
// own; the report must still come back, or the restart point would report it again forever.
TEST_F(ProgramExitTest, DamagedMessageFileDoesNotEscapeTheReport) {
  struct Case {
    int number;
    const char* status;
    int result;
  };
  const Case cases[] = {{13, "I/O ERROR   ", 13}, {5, "CALL BLOCK  ", 1001}, {20, "BAD LONGJMP ", 20}};
  make_message_file();
  std::string text = read_host("A06B.TXT");
  // Line ends are overwritten rather than removed, so the file keeps its size and the records
  // their positions, but no record ends as it should.
  for (char& c : text) {
    if (c == '\n') c = 'X';
  }
  std::ofstream(host("A06B.TXT"), std::ios::binary | std::ios::trunc) << text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    start("{SNAP}{ENTER}");
    dbs::set_cb_status(dbs::kStatusCallBlock);
    dbs::set_cb_attribute("30");
    dbs::set_attr_byte(30);
    int result = -1;
    // A result of -1 from fatal_status means no fatal number got out of the report. Had one done
    // so, the assignment would have been skipped and result would still be -1.
    EXPECT_EQ(dbs_test::fatal_status([&] { result = dbs::report_fatal(c.number); }), -1);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(dbs::cb_status(), c.status);
    EXPECT_NE(plat::headless_snapshots().find("Please Contact System Control..."),
              std::string::npos);
    // The report changes the colour for its message, so the screen's own 30 must be restored even
    // when showing that message fails partway.
    EXPECT_EQ(dbs::screen().attr, 30);
  }
}

}  // namespace
