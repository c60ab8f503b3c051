// design_items: the screen designer's item table, the short texts that describe the painted
// screen while it is edited, and the operations every painting command is built from:
// finding the item at a position, making an item from the editing buffer, and repainting
// rows of the layout.
//
// The table holds at most kTableSize DesignItem texts (at most 34 characters each). A field
// takes two consecutive entries, the field and then its own prompt; they share a sequence
// number because they become one stored record.
//
//   item          layout                     characters (1-based)
//   field         "%03d %c%02d%03d%03d%3d"  1-3 sequence, 5 kind V/I, 6-7 row, 8-10 column,
//                                            11-13 field number, 14-16 display width
//   field prompt  "%03d%cP%02d%03d%s"        4 marker A (automatic) / O (override), 5 'P',
//                                            6-7 row, 8-10 column, 11- text; row and column
//                                            "00000" mean the field has no prompt
//   free prompt   "%03dPP%02d%03d%s"         as a field prompt, marker 'P'
//   special       "%03d S%02d%03d%3d"        5 'S', 6-7 row, 8-10 column (1 when added),
//                                            11-13 type (1 bar, 2 double line)
//
// Character 5 (the kind) becomes 'D' when an item is deleted; it stays in the table until
// the next save, which deletes its record and turns it into 'X', a removed slot that a new
// item may take over with its sequence number.
//
// Invariants: every live item carries a sequence number that no other live item carries
// (a field and its prompt count as one); a field entry is always followed by its prompt.
#pragma once

#include <string>
#include <vector>

namespace scr {

inline constexpr int kTableSize = 75;
inline constexpr int kItemTextWidth = 22;    // text of a prompt
inline constexpr int kSequenceStep = 5;
inline constexpr int kFirstLayoutRow = 3;
inline constexpr int kLastLayoutRow = 22;
inline constexpr int kColumns = 80;

// Kind characters (character 5 of an item) and prompt markers (character 4).
inline constexpr char kKindEntry = 'V';
inline constexpr char kKindDisplay = 'I';
inline constexpr char kKindPrompt = 'P';
inline constexpr char kKindSpecial = 'S';
inline constexpr char kKindDeleted = 'D';
inline constexpr char kKindRemoved = 'X';
inline constexpr char kMarkerAutomatic = 'A';
inline constexpr char kMarkerOverride = 'O';
inline constexpr char kMarkerFree = 'P';

// The table and what the save needs to know about it.
struct ScreenDesign {
  std::vector<std::string> items;
  // The numbers were dealt afresh since the last save: the save rewrites the whole screen.
  bool renumbered = false;
};

ScreenDesign& screen_design();
void screen_design_reset();

// ---- reading item texts ----
int item_sequence(const std::string& item);
char item_kind(const std::string& item);
char item_marker(const std::string& item);
int item_row(const std::string& item);
int item_col(const std::string& item);
// Field number of a field, type of a special display.
int item_number(const std::string& item);
int item_width(const std::string& item);
// Text of a prompt (character 11 on).
std::string item_text(const std::string& item);
bool is_field(const std::string& item);
// Neither deleted nor removed.
bool is_live(const std::string& item);
// A field's own prompt entry (marker A or O).
bool is_field_prompt(const std::string& item);

// ---- writing item texts ----
std::string field_item(int sequence, char kind, int row, int col, int number, int width);
std::string prompt_item(int sequence, char marker, int row, int col, const std::string& text);
std::string special_item(int sequence, int row, int col, int type);
void set_item_kind(std::string& item, char kind);
void set_item_position(std::string& item, int row, int col);

// The editing buffer: the fields of one stored record, filled from the item an operation
// works on and turned back into item text by make_item. Rows and columns 0 mean none.
struct EditBuffer {
  char kind = ' ';  // V, I, P (free prompt) or S
  int field_row = 0, field_col = 0;
  int prompt_row = 0, prompt_col = 0;
  int number = 0;  // field number or special display type
  std::string text;  // free prompt text, or a field's override text (blank: automatic)
};

// Fills the buffer from the item at `index` (for a field also from its prompt entry).
EditBuffer buffer_from_item(int index);

// The field's dictionary data: display width, prompt, whether it can only be displayed.
struct DictField {
  int width = 0;
  std::string prompt;  // trailing blanks removed
  bool display_only = false;  // dictionary kinds I, L and O
};
// Reads the dictionary record of block ID + field number from the designer's dictionary
// file; false when there is none. `key` is set to the key looked up ("%-4s%3d").
bool dictionary_field(int number, DictField& out, std::string& key);

// The first live item in table order covering (row, col); -1 after showing "Nothing is at
// that location" on row 23 for about two seconds. A prompt covers its text, a field its
// display width, a special display its whole row.
int find_item(int row, int col);
// As find_item, without the message.
int item_at(int row, int col);

// Turns the buffer into item text: into the entries of `existing` (the field entry for a
// field) or, with existing -1, into a new item, which takes the first deleted or removed
// slot that fits and whose number no live item carries, else is appended with the next
// sequence number. A field reads its dictionary record: a missing one shows A023 with the
// key, a full table A019; either way the table stays as it was and -1 is returned. Else the
// index of the item (the field entry). Sets nothing else; the caller sets the changed flag.
int make_item(int existing, const EditBuffer& buffer);

// The next sequence number for a new item: last sequence + 5. When that would pass 999 the
// live items are dealt the numbers 5, 10, 15, ... afresh in table order (removed and
// deleted entries are dropped) and the design is marked renumbered, so the next save writes
// the screen anew.
int next_sequence();

// Clears rows from..to (within 3..22) and draws the live items on them: prompts as text,
// fields as highlighted blanks of their width, special display 1 as a highlighted row, 2 as
// a double line; row 2 is a double line when the table holds a type-2 special display, else
// a highlighted bar; row 4 shows the command line text when row 4 or above is repainted.
void repaint_rows(int from, int to);

// True when the table holds no item but removed slots.
bool table_empty();

}  // namespace scr
