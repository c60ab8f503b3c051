/*
 * Runs the field editor dbs::field_input on a headless screen with scripted keys and checks its
 * return value, the buffer, the cursor, the bells, the painted cells and the keys left unread. The
 * rows of kCases all go through FieldInputTest, which starts the script, paints dots where the
 * field will be, sets one key binding and makes a single call. Bound handlers report back through
 * two global counters, which are reset before each of these calls. FieldInputMisc covers what a
 * row cannot express, such as two fields in a row, odd positions and cursor shapes.
 */
#include "terminal/field_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "terminal/keys.h"
#include "terminal/screen.h"
#include "tests/support/headless_screen.h"
#include "platform/keyboard.h"

namespace {

using dbs_test::HeadlessScreen;

// Bindings set up before a case runs.
enum class Bind { None, F1Abandon, F2Ignored, F2Ends, BackspaceAbandon, BackspaceCall };

int g_handler_calls = 0;
int g_handler_arg = -1;
// Returning 0 tells the editor to go on with the field after a function key.
int record_and_continue(int arg) {
  ++g_handler_calls;
  g_handler_arg = arg;
  dbs::show_text(1, 1, "HANDLER");  // moves the cursor; the editor must put it back
  return 0;
}
// Leaves the screen alone, so the cursor seen after the call is the editor's own.
int record_only(int arg) {
  ++g_handler_calls;
  g_handler_arg = arg;
  return 0;
}
// Does the same work but returns nonzero, which ends the field with what was typed so far.
int record_and_end(int arg) {
  record_and_continue(arg);
  return 1;
}

void bind(Bind b) {
  switch (b) {
    case Bind::None:
      break;
    case Bind::F1Abandon:
      dbs::fkey_bind_abandon(1);
      break;
    case Bind::F2Ignored:
      dbs::fkey_bind_call(2, record_and_continue, 42);
      break;
    case Bind::F2Ends:
      dbs::fkey_bind_call(2, record_and_end, 42);
      break;
    case Bind::BackspaceAbandon:
      dbs::fkey_bind_abandon(dbs::kFkeySpecial, dbs::kKeyBackspace);
      break;
    case Bind::BackspaceCall:
      dbs::fkey_bind_call(dbs::kFkeySpecial, record_only, dbs::kKeyBackspace);
      break;
  }
}

// One call of field_input and what it must leave behind. The defaults stand for the common case:
// cells not compared, nothing bound, all keys read, no pressed flag and no handler call.
struct EditCase {
  const char* name;
  int flags;
  const char* initial;
  const char* keys;
  // 0 for an ordinary end, -1 for ENTER at the first position and -2 for a line feed there.
  int result;
  std::string buffer;   // compared over the buffer's string length
  int cursor_col;       // 1-based, the field starts at column 10
  int bells;
  const char* shown = nullptr;  // the field's cells afterwards (pre-painted ".....")
  Bind bind = Bind::None;
  int keys_left = 0;
  int pressed = -1;     // fkey entry whose pressed flag must be set
  int handler_arg = -1; // argument the handler must have been called with
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

constexpr int kRow = 5;
constexpr int kCol = 10;

// The flags, as the cases show them: 0x01 numeric, 0x02 return without ENTER, 0x04 no echo, 0x08
// show the contents first, 0x10 blank the field first, 0x20 cut the buffer at the cursor, 0x40
// restore on ENTER at the first position, 0x80 single character, 0x100 upper case. They combine,
// so 0x180 is a single upper-case character. Dots left in the shown cells mark places the editor
// never painted: "ab..." after ENTER means the rest was blanked in the buffer but not on the
// screen.
const EditCase kCases[] = {
    // Full field: the automatic jump returns at once, otherwise the editor waits for ENTER.
    {"AutoJumpAfterLastPosition", 0x02, "     ", "abcdeX", 0, "abcde", 15, 0, "abcde",
     Bind::None, 1},
    {"FullFieldWaitsForEnterAndBeeps", 0, "     ", "abcdeXY{ENTER}", 0, "abcde", 15, 2,
     "abcde"},
    {"FullFieldBackspaceGoesBack", 0, "     ", "abcde{BS}X{ENTER}", 0, "abcdX", 15, 0, "abcdX"},
    {"FullFieldLeftResumesEditing", 0, "     ", "abcde{LEFT}{LEFT}X{ENTER}", 0, "abcX ", 14, 0},
    {"FullFieldBackspaceInInsertBlanksLast", 0, "     ", "abcde{INS}{BS}{ENTER}", 0, "abcd ", 14,
     0, "abcd "},
    {"FullFieldUnboundFunctionKeyIgnored", 0, "     ", "abcde{F3}{ENTER}", 0, "abcde", 15, 0},
    // ENTER and line feed.
    {"EnterAtFirstPositionBlanks", 0, "hello", "{ENTER}", -1, "     ", 10, 0},
    {"EnterAtFirstPositionRestores", 0x40, "hello", "{DEL}{ENTER}", -1, "hello", 10, 0, "ello "},
    {"LineFeedAtFirstPosition", 0, "ab   ", "{LF}", -2, "     ", 10, 0},
    {"LineFeedAfterTyping", 0, "     ", "x{LF}", 0, "x    ", 11, 0},
    {"EnterBlanksRestOfField", 0, "hello", "ab{ENTER}", 0, "ab   ", 12, 0, "ab..."},
    {"EnterCutsAtCursor", 0x20, "hello", "ab{ENTER}", 0, "ab", 12, 0},
    {"NumericFieldEndsWithEnter", 0x01, "     ", "12{ENTER}", 0, "12   ", 12, 0},
    // Insert mode.
    {"InsertShiftsRight", 0, "abc  ", "{RIGHT}{INS}XY{RIGHT}{RIGHT}{ENTER}", 0, "aXYbc", 15, 0},
    {"InsertRefusedWhenFull", 0, "hello", "{INS}x{INS}{RIGHT}{RIGHT}{RIGHT}{RIGHT}{RIGHT}{ENTER}",
     0, "hello", 15, 1},
    {"DelInInsertMode", 0x08, "hello", "{RIGHT}{INS}{DEL}{RIGHT}{RIGHT}{RIGHT}{RIGHT}{ENTER}", 0,
     "hllo ", 15, 0, "hllo "},
    {"DelInOverwriteMode", 0x08, "hello", "{DEL}{DEL}{RIGHT}{RIGHT}{RIGHT}{RIGHT}{RIGHT}{ENTER}",
     0, "llo  ", 15, 0, "llo  "},
    {"BackspaceInInsertDeletesLeft", 0x08, "hello",
     "{RIGHT}{RIGHT}{INS}{BS}{RIGHT}{RIGHT}{RIGHT}{RIGHT}{ENTER}", 0, "hllo ", 15, 0, "hllo "},
    {"BackspaceInInsertAtFirstPositionRefused", 0,
     "hello", "{INS}{BS}{RIGHT}{RIGHT}{RIGHT}{RIGHT}{RIGHT}{ENTER}", 0, "hello", 15, 1},
    {"BackspaceOutsideInsertIsLeft", 0, "     ", "ab{BS}X{ENTER}", 0, "aX   ", 12, 0, "aX..."},
    {"LeftStopsAtFirstPosition", 0, "     ", "{LEFT}{LEFT}a{ENTER}", 0, "a    ", 11, 0},
    // Character filters.
    {"NumericRefusesLetters", 0x01, "     ", "a1-b. 2{ENTER}", 0, "1-. 2", 15, 2, "1-. 2"},
    {"UpperCase", 0x100, "     ", "abC1{ENTER}", 0, "ABC1 ", 14, 0},
    {"UpDownStoredAsCharacters", 0, "     ", "{UP}{DOWN}{ENTER}", 0, "\x1e\x1f   ", 12, 0},
    {"NavigationKeysBeep", 0x40, "hello", "{HOME}{END}{PGUP}{PGDN}{ENTER}", -1, "hello", 10, 4},
    // Display flags.
    {"ShowContentsFirst", 0x08, "hello", "{RIGHT}{RIGHT}X{ENTER}", 0, "heX  ", 13, 0, "heXlo"},
    {"ShowLeadingBellBeepsAndBlanks", 0x08, "\ahi  ", "{RIGHT}{RIGHT}{RIGHT}{RIGHT}{RIGHT}{ENTER}",
     0, " hi  ", 15, 1, " hi  "},
    {"BlankFieldFirst", 0x10, "hello", "a{ENTER}", 0, "a    ", 11, 0, "a    "},
    {"NoEcho", 0x04, "     ", "abc{ENTER}", 0, "abc  ", 10, 0, "....."},
    // Single character.
    {"SingleWaitsForEnter", 0x180, "N", "yz{ENTER}", 0, "Y", 11, 1, "Y...."},
    {"SingleShowsPreviousValue", 0x88, "N", "{ENTER}", -1, " ", 10, 0, "N...."},
    {"SingleDelBlanks", 0x80, "N", "{DEL}{RIGHT}{ENTER}", 0, " ", 11, 0},
    {"SingleAutoStoresExtendedKey", 0x82, "N", "{LEFT}", 0, "\x1d", 11, 0},
    {"SingleAutoStoresEnter", 0x82, "N", "{ENTER}", 0, "\r", 11, 0},
    {"SingleAutoStillDispatchesFunctionKeys", 0x82, "N", "{F1}", 0, "N", 10, 0, nullptr,
     Bind::F1Abandon, 0, 1},
    // Function keys and the special key.
    {"FunctionKeyAbandons", 0, "     ", "ab{F1}", 0, "ab   ", 12, 0, nullptr, Bind::F1Abandon, 0,
     1},
    {"FunctionKeyAbandonsWhileWaiting", 0, "     ", "abcde{F1}", 0, "abcde", 15, 0, nullptr,
     Bind::F1Abandon, 0, 1},
    {"HandlerReturningZeroContinues", 0, "     ", "a{F2}b{ENTER}", 0, "ab   ", 12, 0, "ab...",
     Bind::F2Ignored, 0, -1, 42},
    {"HandlerReturningNonzeroEnds", 0, "     ", "a{F2}b{ENTER}", 0, "a    ", 11, 0, nullptr,
     Bind::F2Ends, 2, -1, 42},
    {"UnboundFunctionKeyIgnored", 0, "     ", "{F3}a{ENTER}", 0, "a    ", 11, 0},
    {"SpecialKeyAbandons", 0, "     ", "ab{BS}", 0, "ab   ", 12, 0, nullptr,
     Bind::BackspaceAbandon, 0, 0},
    {"SpecialKeyCallsHandlerWithKey", 0, "     ", "ab{BS}", 0, "ab   ", 12, 0, nullptr,
     Bind::BackspaceCall, 0, -1, dbs::kKeyBackspace},
};

class FieldInputTest : public HeadlessScreen, public ::testing::WithParamInterface<EditCase> {};

// Bell counts can be followed key by key. In "a1-b. 2" the letters a and b are refused with a bell
// each and the other five characters fill the field, which gives "1-. 2", two bells and the cursor
// at column 15.
TEST_P(FieldInputTest, Edits) {
  const EditCase& c = GetParam();
  start(c.keys);
  paint(kRow, kCol, ".....");
  g_handler_calls = 0;
  g_handler_arg = -1;
  bind(c.bind);

  char buf[16] = {};
  // The length of this text is the width of the field, which is why an empty field is given as
  // five blanks. The buffer has room for 16 bytes.
  std::strcpy(buf, c.initial);
  const int result = dbs::field_input(kRow, kCol, buf, c.flags);

  EXPECT_EQ(result, c.result);
  // Compares up to the first null, so a buffer cut at the cursor shows as "ab" and one filled with
  // blanks as "ab   ".
  EXPECT_EQ(std::string(buf, std::strlen(buf)), c.buffer);
  EXPECT_EQ(cursor_row(), kRow);
  EXPECT_EQ(cursor_col(), c.cursor_col);
  EXPECT_EQ(bells(), c.bells);
  if (c.shown != nullptr) {
    EXPECT_EQ(cells(kRow, kCol, 5), c.shown);
  }
  // Keys left over prove where the editor stopped: with F2 bound to an ending handler, "b" and
  // ENTER stay unread.
  EXPECT_EQ(plat::headless_keys_left(), c.keys_left);
  // Every entry is checked, so a flag set for the wrong key fails too. With -1 no entry may be
  // set; the special key has entry 0.
  for (int k = 0; k < dbs::kFkeyEntries; ++k) {
    EXPECT_EQ(dbs::fkey_table()[k].pressed, k == c.pressed) << "entry " << k;
  }
  // The count must be exactly one. With backspace bound to a handler the field ends although that
  // handler returns 0; an editor that went on would run out of keys and throw.
  if (c.handler_arg >= 0) {
    EXPECT_EQ(g_handler_calls, 1);
    EXPECT_EQ(g_handler_arg, c.handler_arg);
  } else {
    EXPECT_EQ(g_handler_calls, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldInputTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class FieldInputMisc : public HeadlessScreen {};

// With no width there is nothing to edit, so each call reads one waiting key and returns. The
// second call also clears the flag that F1 had set.
TEST_F(FieldInputMisc, EmptyBufferOnlyPollsForFunctionKeys) {
  start("{F1}a");
  dbs::fkey_bind_abandon(1);
  char buf[2] = "";
  EXPECT_EQ(dbs::field_input(kRow, kCol, buf, 0), 0);
  EXPECT_TRUE(dbs::fkey_table()[1].pressed);
  EXPECT_EQ(plat::headless_keys_left(), 1);
  // An ordinary waiting key is read and dropped.
  EXPECT_EQ(dbs::field_input(kRow, kCol, buf, 0), 0);
  EXPECT_FALSE(dbs::fkey_table()[1].pressed);
  EXPECT_EQ(plat::headless_keys_left(), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(FieldInputMisc, BadPositionEditsAtCursor) {
  start("ab{ENTER}");
  // Showing an empty text only places the cursor. Position 0, 0 is not on the screen, so the field
  // starts here, at row 7, column 30.
  dbs::show_text(7, 30, "");
  char buf[] = "   ";
  EXPECT_EQ(dbs::field_input(0, 0, buf, 0), 0);
  EXPECT_EQ(cells(7, 30, 3), "ab ");
  EXPECT_EQ(cursor_row(), 7);
  EXPECT_EQ(cursor_col(), 32);
}

TEST_F(FieldInputMisc, FieldAtRightEdgeStaysOnScreen) {
  start("abcdef");
  char buf[] = "     ";
  // Columns 78 to 80 hold three of the five characters. The cursor stops at 80, nothing wraps to
  // row 4, and the f stays unread because the field is full after e.
  EXPECT_EQ(dbs::field_input(3, 78, buf, 0x02), 0);
  // The buffer takes the whole width; only the part on the screen is drawn.
  EXPECT_EQ(std::string(buf), "abcde");
  EXPECT_EQ(cells(3, 78, 3), "abc");
  EXPECT_EQ(row_text(4), std::string(80, ' '));
  EXPECT_EQ(cursor_col(), 80);
  EXPECT_EQ(plat::headless_keys_left(), 1);
}

TEST_F(FieldInputMisc, RestoreCoversWholeWideField) {
  // A field wider than 50 characters comes back whole after edits and ENTER in place.
  std::string wide(60, 'x');
  // The mark lies past position 50, and three deletions move it to 52. It is back at 55 only if
  // the whole field was saved beforehand.
  wide[55] = 'y';
  start("{DEL}{DEL}{DEL}{ENTER}");
  std::string buf = wide;
  EXPECT_EQ(dbs::field_input(2, 1, buf.data(), 0x40), -1);
  EXPECT_EQ(buf, wide);
}

TEST_F(FieldInputMisc, InsertModeCursorAndReset) {
  start("{INS}a{ENTER}b{ENTER}");
  char buf[] = "   ";
  EXPECT_EQ(dbs::field_input(kRow, kCol, buf, 0), 0);
  // Insert mode and its tall cursor stay on after the field has ended; it is the start of the next
  // field that resets them.
  EXPECT_NE(dbs::screen().insert_mode, 0);
  EXPECT_EQ(plat::video().cursor_start, 3);
  EXPECT_EQ(plat::video().cursor_end, 7);
  // The next field starts in overwrite mode with the normal cursor.
  char buf2[] = "xy";
  EXPECT_EQ(dbs::field_input(kRow, kCol, buf2, 0), 0);
  EXPECT_EQ(dbs::screen().insert_mode, 0);
  EXPECT_EQ(plat::video().cursor_start, 6);
  EXPECT_EQ(plat::video().cursor_end, 7);
  EXPECT_STREQ(buf2, "b ");
}

// The cursor's start and end lines depend on the video mode. Mode 7 uses 6 to 13 for insert and 12
// to 13 otherwise, unless lookup_cursor_shapes is set, which gives the same values as mode 3.
TEST_F(FieldInputMisc, CursorShapesByVariantAndMode) {
  struct ShapeCase {
    uint8_t mode;
    bool lookup;
    int ins_start, ins_end, norm_start, norm_end;
  };
  const ShapeCase cases[] = {
      {3, false, 3, 7, 6, 7},
      {7, false, 6, 13, 12, 13},
      {7, true, 3, 7, 6, 7},
  };
  for (const ShapeCase& sc : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(sc.mode) << " lookup " << sc.lookup);
    // The first call takes INS and one ENTER, the second call the other ENTER, so one script shows
    // both shapes.
    start("{INS}{ENTER}{ENTER}");
    dbs::screen().mode = sc.mode;
    dbs::screen().lookup_cursor_shapes = sc.lookup;
    char buf[] = "  ";
    dbs::field_input(kRow, kCol, buf, 0);
    EXPECT_EQ(plat::video().cursor_start, sc.ins_start);
    EXPECT_EQ(plat::video().cursor_end, sc.ins_end);
    dbs::field_input(kRow, kCol, buf, 0);
    EXPECT_EQ(plat::video().cursor_start, sc.norm_start);
    EXPECT_EQ(plat::video().cursor_end, sc.norm_end);
  }
}

TEST_F(FieldInputMisc, HandlerLeavesPositionAsItWas) {
  start("a{F2}b{ENTER}");
  dbs::fkey_bind_call(2, record_and_continue, 0);
  char buf[] = "   ";
  dbs::field_input(kRow, kCol, buf, 0);
  EXPECT_EQ(cells(1, 1, 7), "HANDLER");
  EXPECT_EQ(cells(kRow, kCol, 3), "ab ");
  // The handler wrote at row 1, so the screen's own row must be put back as well, or the b would
  // land beside "HANDLER".
  EXPECT_EQ(dbs::screen().row, kRow);
}

TEST_F(FieldInputMisc, ExhaustedScriptThrows) {
  start("ab");
  char buf[] = "     ";
  // Two characters do not fill five positions, so the editor asks for a third key. The script
  // throws at that point, and a case with too few keys fails where it would otherwise wait.
  EXPECT_THROW(dbs::field_input(kRow, kCol, buf, 0), plat::KeyInputExhausted);
}

}  // namespace
