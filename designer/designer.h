// designer: the shell that the screen designer (scrdef) and the report designer (repdef)
// share: start-up with the restart point, the command menu, choosing a format by block ID,
// name and password, the save dialogue's name step, the exit question and the cursor-driven
// choice of a position on the painted layout.
//
// The two designers differ in plain data (DesignerKind: texts, the format file, the item
// table's size, the cursor's bounds and window) and in their operations (DesignerOps: one
// routine per place where the shell hands over to the format). The shell owns the
// DesignerState; the operations read and change it.
//
// Run statuses (storage/fatal.h) at the restart point: 0 on the first pass opens the files
// and enters the command loop; kFatalRedraw (1001) enters the command loop again with the
// item table as it is; every other status ends the program through program_exit, after
// report_fatal has shown it (report_fatal turns a print failure 5 into 1001).
//
// Files: the location file A03B (30, 7), the counter file A05B (506, 7) and the format file
// are opened at start; the file dictionary A13B (297, 7) at every entry of the command loop.
// Leaving from the menu closes the dictionary and ends with kFatalQuit.
//
// Decisions kept here: Add, Change, Delete, Inquire and Move are offered only after a load
// succeeded or a new format was started (the enable flags); a load that fails three times
// leaves an empty layout and only Load offered again.
#pragma once

#include <string>

#include "storage/ixfile.h"

namespace dsg {

// Command letters of the menu, in menu order, and their labels.
inline constexpr const char* kCommandLetters = "ACDIMLS";
inline constexpr int kCommandCount = 7;
inline constexpr int kSaveCommand = 6;
// Only Load is offered at start and after a failed load.
inline constexpr const char* kInitialEnables = "NNNNNYN";

inline constexpr int kBlockIdWidth = 4;
inline constexpr int kNameWidth = 6;
inline constexpr int kPasswordWidth = 6;
inline constexpr int kLoadAttempts = 3;

// What a designer's format file says about a block ID, name and password.
enum class FormatLookup {
  kFound,          // header found, password matches
  kMissing,        // no record under the header key
  kWrongPassword,  // header found, password differs
  kNotHeader,      // the record under the header key is no header
};

// The routines the shell calls. Every one of them works on designer_state() and on the
// designer's own item table.
struct DesignerOps {
  // Empties the item table (a failed load, the start of a new format).
  void (*clear_layout)();
  // True when the item table holds no entry.
  bool (*table_empty)();
  // Draws the layout below the title line (rows 2 to 22, or the report window).
  void (*paint_layout)();
  // Add, Change, Delete, Move: the item-type choice and the operation; `label_length` is
  // the length of the command label shown on row 1.
  void (*item_type)(int label_length);
  // Inquire.
  void (*inquire)();
  // Looks the header up for block ID, name and password (state fields already set).
  FormatLookup (*find_format)();
  // Reads the items of the format just found into the table; false when the load failed
  // (its message shown), which ends the load attempts at once.
  bool (*load_items)();
  // After the user chose to create a missing format: the format's own start (the screen
  // designer's first layout).
  void (*start_new_format)();
  // The format's own save steps after the name step; false when the save was abandoned.
  bool (*save_format)();
  // Optional: F5 while the name is typed lists the block's formats from the typed name on
  // and lets the user take one. Fills `name` (6 characters) and `password` (6, asked when
  // the stored one is not blank) and returns true when one was taken; false when the list
  // ran out, which counts as a failed load attempt. Null: F5 does nothing at the name.
  bool (*browse_formats)(char* name, char* password);
};

// The report designer's differences are data; its operations fill in DesignerOps.
struct DesignerKind {
  const char* program;          // for messages on stderr: "scrdef", "repdef"
  const char* format_code;      // "A19B", "A18B"
  int record_length;            // 75, 66
  int key_length;               // 13
  int table_size;               // 75, 100
  int title_blank_columns;      // columns of row 1 blanked after a repaint: 15, 20
  const char* exit_question;    // "Current screen was changed - exit anyway? "
  const char* load_question;    // "Current screen was changed - read in new one anyway? "
  const char* name_prompt;      // "Enter Screen Format Name & Password:"
  const char* loading_text;     // "Loading Screen..."
  const char* not_header_code;  // "A024", "E028"
  bool not_header_with_user;    // the not-header message carries the user name
  bool name_from_call_block;    // the name prompt starts from the call block's screen name
  bool windowed;                // report lines 1 to 99 in a 20-line window
  int start_row, start_col;     // cursor after a load: row 4, column 41 / line 1, column 1
  DesignerOps ops;
};

// The screen and report designers' data (their ops are left empty here).
DesignerKind screen_designer_kind();
DesignerKind report_designer_kind();

// Designer state, one instance per program run.
struct DesignerState {
  const DesignerKind* kind = nullptr;
  char command = ' ';                 // current command letter
  char enables[kCommandCount + 1] = "NNNNNYN";
  bool changed = false;               // the layout differs from the stored one
  bool new_format = false;            // the current name has no header in the store
  bool started = false;               // the files of the start-up are open
  std::string block_id = "    ";      // kept between loads
  std::string name = "      ";
  std::string password = "      ";
  int highest_stored = 0;             // highest sequence number with a stored record
  int last_sequence = 0;              // last sequence number dealt
  int cursor_row = 4, cursor_col = 41;  // screen row (or report line) and column
  int top_line = 1, left_col = 1;     // report window origin
  int form_width = 80;                // report form width (80, 132, 999)
  int user_restriction = 0;
  char blank_line[51] = {};
  dbs::IxFile format_file;
  dbs::IxFile dict_file;
};

DesignerState& designer_state();
// Resets the designer state for `kind` (the program-wide state below is reset by the
// program's own reset, dbs::reset_program_state).
void designer_state_reset(const DesignerKind* kind);
// Takes the defaults that come from the call block (the block ID the first Load offers).
void designer_take_call_block();

// Exit code of a start without a call-block argument, or with one that names no call-block
// file: the usage goes to stderr and nothing is created.
inline constexpr int kUsageExit = 2;

// The designer's usage (first argument, how to start it through `dbtool run`) and, with
// `full`, what --help adds: the arguments and the settings the program reads.
std::string designer_usage(const DesignerKind& kind, bool full);

// Checks the arguments before anything starts. Returns -1 when the run may go on; otherwise
// the exit code, with the usage or the help already written (to stderr, or to stdout for
// --help / -h, which ends with 0). A first argument that is neither a "*%x-%x" address nor an
// existing regular file is refused with kUsageExit, so that a mistyped option never becomes
// a call-block file.
int check_designer_arguments(int argc, char** argv, const DesignerKind& kind);

// The program entry of a designer: the argument check, then the run. Returns the process
// exit code (program_exit normally ends the process itself).
int designer_main(int argc, char** argv, const DesignerKind& kind);

// The whole repaint of the command loop: screen cleared, title and time on row 1, row 2 a
// highlighted bar, the layout, then the first title_blank_columns columns of row 1 blanked.
void repaint_all();
// Row 1 alone: cleared, the call block's title centred and the time at column 72, the first
// title_blank_columns columns blanked.
void paint_title_row();

// Clears row 23 down and shows `text` at row 23, column `col`.
void prompt_row23(int col, const char* text);
// Shows `text` at (row, col), waits about two seconds and clears the row again.
void flash(int row, int col, const char* text);
// Asks a one-character question at (row, col) and reads the reply just after it: the reply
// in upper case (ENTER keeps `shown`, the default written after the question), 0 when F1
// abandoned it. The question's row is cleared afterwards.
char ask(int row, int col, const char* question, char shown = ' ');
// The same with the reply read at (row, reply_col).
char ask_at(int row, int col, const char* question, int reply_col, char shown = ' ');

// The cursor choice of both designers. With `from` set the cursor starts there (a report
// position outside the window scrolls the window back by tens until it shows), otherwise at
// the last position. Returns false when F1 cancelled; else the chosen position, which is kept
// as the last position.
struct Position {
  int row = 0, col = 0;
};
bool choose_position(Position& chosen, const Position* from = nullptr);

}  // namespace dsg
