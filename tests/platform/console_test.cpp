/*
 * Tests the console in its three forms: headless with a key script, plain over stdin and stdout,
 * and on a terminal under tmux. The headless fixture runs the console inside the test process,
 * where scripted keys feed the BIOS calls and snapshots record the screen. The other fixture
 * starts the keyecho program with chosen settings and input files, then checks its exit code and
 * output. The tmux tests send real keystrokes to keyecho and read the resulting pairs from the
 * pane.
 */
#include "platform/console.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "tests/support/tmux_session.h"

namespace plat {
namespace {

// On an all-blank row find_last_not_of returns npos, and adding 1 wraps it to 0, so the result is
// an empty string.
std::string trimmed_row(int row) {
  std::string s = screen_row_utf8(row);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

class HeadlessConsole : public ::testing::Test {
 protected:
  // Makes a read past the end of the script throw KeyInputExhausted, which a test can catch.
  // TearDown sets it back, because the switch outlives the console.
  void SetUp() override { set_exhausted_throws(true); }
  void TearDown() override {
    console_stop();
    set_exhausted_throws(false);
  }
  void start(const std::string& script) {
    std::string error;
    ASSERT_TRUE(console_start_headless(script, error)) << error;
  }
};

TEST_F(HeadlessConsole, KeysArriveInOrderAndExhaustionThrows) {
  start("a{F1}{ENTER}");
  EXPECT_EQ(headless_keys_left(), 3);
  BiosKey k = bios_wait_key();
  EXPECT_EQ(k.ascii, 'a');
  k = bios_wait_key();
  EXPECT_TRUE(k.extended());
  EXPECT_EQ(k.scan, scan::kF1);
  ASSERT_TRUE(bios_poll_key(k));  // a script is keys already typed: polling finds them
  EXPECT_EQ(k.ascii, 13);
  EXPECT_EQ(headless_keys_left(), 0);
  EXPECT_FALSE(bios_poll_key(k));  // polling an empty script does not end the run
  EXPECT_THROW(bios_wait_key(), KeyInputExhausted);
  std::string error;
  // Snapshot marks are not counted as keys, so x and y make 2.
  ASSERT_TRUE(headless_add_keys("x{SNAP}y", error)) << error;
  EXPECT_EQ(headless_keys_left(), 2);
  EXPECT_EQ(bios_wait_key().ascii, 'x');
  EXPECT_FALSE(headless_add_keys("{NOPE}", error));
  EXPECT_NE(error.find(":1:1:"), std::string::npos) << error;
  // The refused text added nothing: after x was read, only y is left.
  EXPECT_EQ(headless_keys_left(), 1);
}

TEST_F(HeadlessConsole, StartResetsScreenAndUsesTheVirtualClock) {
  // Dirties a cell before the start, so the blank found afterwards must come from the reset.
  video().cells[0][0].ch = 'Z';
  unsetenv("DBSUITE_CLOCK");
  start("");
  EXPECT_EQ(video().cells[0][0].ch, ' ');
  EXPECT_TRUE(clock_is_virtual());
  EXPECT_EQ(clock_now().hour, 9);
  EXPECT_EQ(clock_now().minute, 7);
  EXPECT_TRUE(console_active());
  EXPECT_EQ(console_kind(), ConsoleKind::Headless);
}

TEST_F(HeadlessConsole, SnapshotsShowTheScreenWhenTheNextKeyIsAskedFor) {
  // The first mark stands between a and b, so it is taken when b is asked for. The two after b
  // have no later key read to trigger them and stay pending until the stop.
  start("a{SNAP}b{SNAP}{SNAP}");
  bios_set_cursor(0, 0);
  console_write("one");
  EXPECT_EQ(bios_wait_key().ascii, 'a');
  bios_set_cursor(1, 0);
  // Written straight into video memory, which leaves the cursor at the start of row 1. The
  // snapshot shows this byte as the double line U+2550.
  video().cells[1][0].ch = 0xCD;
  EXPECT_EQ(bios_wait_key().ascii, 'b');  // the first snapshot is taken here
  // From row 1 the two line feeds lead to row 3, where the text starts in column 0.
  console_write("\r\n\ntwo");
  console_stop();  // the two pending snapshots and the final one
  console_stop();  // a second stop adds nothing
  const std::string& all = headless_snapshots();
  const std::string blank(80, ' ');
  // Rows 0 and 1 carry text; the loop adds the blank rows 2 to 24, which completes the 25 rows
  // ahead of the separator.
  std::string first = "one" + std::string(77, ' ') + "\n\u2550" + std::string(79, ' ') + "\n";
  for (int i = 2; i < 25; ++i) first += blank + "\n";
  first += "----\n";
  ASSERT_GE(all.size(), first.size());
  EXPECT_EQ(all.substr(0, first.size()), first);
  std::istringstream in(all);
  std::string line;
  int lines = 0, separators = 0;
  while (std::getline(in, line)) {
    ++lines;
    if (line == "----") ++separators;
  }
  // One snapshot at the read of b, two pending and one final make 4, each of 25 rows and a
  // separator line.
  EXPECT_EQ(separators, 4);
  EXPECT_EQ(lines, 4 * 26);
  EXPECT_NE(all.rfind("two"), std::string::npos);
  // A snapshot here takes 25 * 81 + 5 bytes plus 2 more for the three-byte double line, 2032 in
  // all. The last 26 * 81 = 2106 bytes therefore hold the final snapshot but not the text in the
  // one before it.
  EXPECT_GT(all.rfind("two"), all.size() - 26 * 81);
}

// A text that stands only while the program pauses: {SNAPPAUSE} takes it at the pause (with
// the snapshots in front of it); a {SNAP} after it still waits for the key read.
TEST_F(HeadlessConsole, SnapPauseIsTakenAtThePauseAndSnapWaitsForTheKey) {
  start("{SNAP}{SNAPPAUSE}{SNAP}a");
  bios_set_cursor(0, 0);
  console_write("during the pause");
  // Both the plain mark and the pause mark behind it are taken here, while the first text stands.
  // The headless clock is virtual, so the two seconds cost no real time.
  clock_pause(2000);
  bios_set_cursor(0, 0);
  // The trailing blank brings this text to 16 characters, the length of the first one, so it
  // overwrites it completely and fits the 16 bytes compared below.
  console_write("after the pause ");
  EXPECT_EQ(bios_wait_key().ascii, 'a');
  std::string all = headless_snapshots();
  std::vector<std::string> firsts;
  // Steps to the byte after each separator; after the last one that position equals the size and
  // ends the loop.
  for (size_t at = 0; at < all.size(); at = all.find("----\n", at) + 5) {
    firsts.push_back(all.substr(at, 16));
  }
  EXPECT_EQ(firsts, (std::vector<std::string>{"during the pause", "during the pause",
                                              "after the pause "}));
}

TEST_F(HeadlessConsole, WriteSendsBytesThroughTeletypeAndLineFeedStartsTheNextLine) {
  start("");
  bios_set_cursor(5, 10);
  // The first line feed also returns to column 0, so cd does not start in column 10, and the
  // carriage return before the next one adds no extra row. The bell is counted but draws nothing;
  // the backspace then steps onto f, which X replaces.
  console_write("ab\ncd\r\nef\a\bX");
  EXPECT_EQ(trimmed_row(5), std::string(10, ' ') + "ab");
  EXPECT_EQ(trimmed_row(6), "cd");
  EXPECT_EQ(trimmed_row(7), "eX");
  EXPECT_EQ(trimmed_row(8), "");
  EXPECT_EQ(video().bells, 1);
}

TEST_F(HeadlessConsole, BadScriptIsRefusedWithLineAndColumn) {
  std::string error;
  EXPECT_FALSE(console_start_headless("ok\n  {ENTER", error));
  EXPECT_NE(error.find(":2:3:"), std::string::npos) << error;
  EXPECT_NE(error.find("unclosed"), std::string::npos) << error;
}

// Runs the keyecho helper through the shell with `env` settings and stdin from `input`.
struct ProgResult {
  // Stays -1, which no exit status can be, if the shell did not end normally.
  int exit_code = -1;
  std::string out, err;
};

// A file that cannot be opened reads as empty text; the hang-up test relies on this while it polls
// for its mark file.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class KeyEchoProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dbs_console_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  ProgResult run(const std::string& env, const std::string& input) {
    write("stdin", input);
    // The four variables are removed first, so settings in the tester's own environment cannot
    // leak in, and only those in env apply. The cd lets them name files such as keys or dump by
    // bare name.
    std::string cmd = "cd '" + dir_ + "' && env -u DBSUITE_CONSOLE -u DBSUITE_KEYS " +
                      "-u DBSUITE_SCREEN_OUT -u DBSUITE_CLOCK " + env + " '" +
                      DBSUITE_TESTPROG_DIR + "/keyecho' <stdin >stdout 2>stderr";
    int status = std::system(cmd.c_str());
    ProgResult r;
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    r.out = slurp(dir_ + "/stdout");
    r.err = slurp(dir_ + "/stderr");
    return r;
  }
  std::string dir_;
};

TEST_F(KeyEchoProgram, ExhaustedScriptEndsWithCode3AndTheFinalSnapshot) {
  // The line break in the script is no key: the final screen shows just the pairs for a and F10.
  write("keys", "a{SNAP}\n{F10}");
  ProgResult r = run("DBSUITE_CONSOLE=headless DBSUITE_KEYS=keys DBSUITE_SCREEN_OUT=dump", "");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("keyecho: key script exhausted"), std::string::npos) << r.err;
  std::string dump = slurp(dir_ + "/dump");
  size_t end1 = dump.find("\n----\n");
  ASSERT_NE(end1, std::string::npos) << dump;
  // The 6 covers the separator with the line breaks on both sides of it, so each part ends in a
  // complete separator line.
  std::string first = dump.substr(0, end1 + 6);
  std::string second = dump.substr(end1 + 6);
  const std::string bottom = "\u2550\u2550\u2550\u2550\u2550" + std::string(75, ' ') + "\n----\n";
  // Rows 0 and 1 are plain ASCII and take 80 bytes plus a line break, so row 1 starts at byte 81.
  // The bottom row has three-byte characters and is compared from the end by its own length.
  EXPECT_EQ(first.substr(0, 81), "READY" + std::string(75, ' ') + "\n");
  EXPECT_EQ(first.substr(81, 81), "61/00" + std::string(75, ' ') + "\n");  // before F10 was read
  EXPECT_EQ(first.substr(first.size() - bottom.size()), bottom);
  EXPECT_EQ(second.size(), first.size());
  EXPECT_EQ(second.substr(81, 81), "61/00 00/44" + std::string(69, ' ') + "\n");
  EXPECT_EQ(second.substr(second.size() - bottom.size()), bottom);
}

TEST_F(KeyEchoProgram, BadKeyScriptRefusesToStart) {
  write("keys", "abc\n\nde{BOGUS}");
  ProgResult r = run("DBSUITE_CONSOLE=headless DBSUITE_KEYS=keys", "");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("keys:3:3:"), std::string::npos) << r.err;
  r = run("DBSUITE_CONSOLE=headless DBSUITE_KEYS=missing", "");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("missing"), std::string::npos) << r.err;
  r = run("DBSUITE_CONSOLE=headless DBSUITE_CLOCK=never", "");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("DBSUITE_CLOCK"), std::string::npos) << r.err;
  r = run("DBSUITE_CONSOLE=vt100", "");
  EXPECT_EQ(r.exit_code, 2);
}

TEST_F(KeyEchoProgram, PlainConsoleReadsStdinAndWritesStdout) {
  // CR LF gives one Enter and the lone LF another, the two UTF-8 bytes become the single code 82,
  // and q ends the program without being echoed.
  ProgResult r = run("", "ab\r\n\n\xC3\xA9q");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "READY\r\n61/00 62/00 0D/1C 0D/1C 82/00 BYE\r\n");
  r = run("", "x");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "READY\r\n78/00 ");
  EXPECT_NE(r.err.find("end of input"), std::string::npos) << r.err;
}

TEST_F(KeyEchoProgram, TerminalConsoleWithoutATerminalIsRefused) {
  ProgResult r = run("DBSUITE_CONSOLE=terminal", "q");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("needs a terminal"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace plat

namespace plat {
namespace {

using dbs_test::TmuxSession;

// The terminal console under tmux: keyecho shows the BIOS pair of each key it reads.
std::string keyecho_command(const std::string& term, const std::string& extra = "") {
  return "env TERM=" + term + " DBSUITE_CONSOLE=terminal " + extra + " " +
         TmuxSession::shell_quote(std::string(DBSUITE_TESTPROG_DIR) + "/keyecho");
}

TEST(TerminalUnderTmux, FunctionCursorAndEscapeDigitKeysBecomeBiosPairs) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux not on PATH";
  // xterm-256color knows the control-arrow keys by terminfo name; screen does not, so its
  // keys come through the raw sequences the backend teaches curses.
  for (const char* term : {"xterm-256color", "screen"}) {
    SCOPED_TRACE(term);
    TmuxSession tmux;
    ASSERT_TRUE(tmux.start(keyecho_command(term)));
    ASSERT_TRUE(tmux.wait_for_joined("READY")) << tmux.pane();
    EXPECT_NE(tmux.pane().find("\u2550\u2550\u2550\u2550\u2550"), std::string::npos) << tmux.pane();
    // Escape followed by a digit stands for a function key: 1 gives the same pair as F1 and 0 the
    // same as F10. Enter and C-j share a scan code but differ in the character, 0D against 0A.
    tmux.send("Up F1 Escape 1 C-Left x BSpace Enter C-j");
    tmux.send_literal("\xC3\xA9");
    tmux.send("C-Right C-Home C-End Home End PPage NPage IC DC F10 Escape 0 Tab");
    const std::string want =
        "00/48 00/3B 00/3B 00/73 78/00 08/0E 0D/1C 0A/1C 82/00 "
        "00/74 00/77 00/75 00/47 00/4F 00/49 00/51 00/52 00/53 00/44 00/44 09/0F";
    // The 21 pairs take 125 characters, more than one row of 80, so the rows have to be searched
    // as joined text.
    EXPECT_TRUE(tmux.wait_for_joined(want)) << tmux.pane();

    tmux.status("resize-window -t " + TmuxSession::target() + " -x 70 -y 20");
    EXPECT_TRUE(tmux.wait_for_joined(
        "dbsuite needs a terminal of at least 80 x 25; this one is 70 x 20"))
        << tmux.pane();
    // Back at full size, the earlier pairs must be on the screen again, with the new key appended
    // behind them.
    tmux.status("resize-window -t " + TmuxSession::target() + " -x 80 -y 25");
    // A bare Esc is never a key of its own: it waits for the next key and is dropped.
    tmux.send("Escape");
    tmux.send("x");
    EXPECT_TRUE(tmux.wait_for_joined(want + " 78/00")) << tmux.pane();
    tmux.send("q");
    EXPECT_TRUE(tmux.wait_gone());
  }
}

TEST(TerminalUnderTmux, HangUpEndsTheProgramInOrder) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux not on PATH";
  char tmpl[] = "/tmp/dbs_hangup_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string mark = std::string(tmpl) + "/mark";
  TmuxSession tmux;
  ASSERT_TRUE(tmux.start(keyecho_command("xterm-256color", "KEYECHO_MARK=" + mark)));
  ASSERT_TRUE(tmux.wait_for_joined("READY")) << tmux.pane();
  // Killing the session takes the terminal away from keyecho, so what it does at its end can only
  // be seen in the mark file.
  tmux.status("kill-session -t " + TmuxSession::target());
  std::string text;
  // Waits up to 100 * 50 ms, about five seconds, for the text to appear.
  for (int i = 0; i < 100 && text.empty(); ++i) {
    text = slurp(mark);
    if (text.empty()) usleep(50000);
  }
  EXPECT_EQ(text, "ended in order\n");
  std::string cmd = "rm -rf '" + std::string(tmpl) + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace plat
