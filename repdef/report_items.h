// report_items: the report designer's item table and layout state while a report is edited:
// the item texts, the sections of the layout and their start lines, the break levels with
// their total slots, and the operations every painting command is built from (finding the
// item at a position, making an item, inserting and deleting layout lines, repainting the
// 20-line window).
//
// The table holds at most kTableSize item texts (at most 32 characters each), one per item:
//
//   item      layout                              characters (1-based)
//   prompt    "%03dP%1d%02d%03d%s"                1-3 sequence, 4 kind, 5 section, 6-7 line,
//                                                 8-10 column, 11- text (22 at most)
//   field     "%03d%c%1d%02d%03d%03d%03d%.16s"    4 'V' (stored) or 'O', 11-13 field number,
//                                                 14-16 print width, 17- print format
//   special   "%03dS%1d%02d%03d%3d"               11-13 special display type
//   total     "%03dT%1d%02d%03d%3d015%1d%.15s"    11-13 field number (-1 sub-break total),
//                                                 14-16 the width 15, 17 total slot, 18- format
//
// Character 4 becomes 'D' when an item is deleted (it stays in the table until the next
// save) and 'X' once its record is gone from the store; either slot may be taken over by a
// new item with its sequence number.
//
// Sections: 1 page header, 2 detail, 3..5 break levels 1..3. start[s] is the first layout line
// of section s; starts never decrease with s. A line belongs to the last visible section
// (1 .. 2 + break level count) whose start it has reached; lines after the last visible
// section's start belong to it. Sections of hidden levels keep their items and starts.
//
// Total slots: slot[level][k] holds the field number of the live total that took slot k + 1
// of that level, or kFreeSlot; every live 'T' item holds exactly the slot recorded for it.
#pragma once

#include <string>
#include <vector>

#include "sysfiles/report_format.h"

namespace rep {

inline constexpr int kTableSize = 100;
inline constexpr int kPromptWidth = 22;
inline constexpr int kSections = 5;
inline constexpr int kLastLine = 99;
inline constexpr int kWindowLines = 20;
inline constexpr int kWindowColumns = 80;
inline constexpr int kFirstWindowRow = 3;
inline constexpr int kTotalWidth = 15;
inline constexpr int kFreeSlot = -99;

inline constexpr char kKindDeleted = 'D';
inline constexpr char kKindRemoved = 'X';

// One item text taken apart. `number` is the field number or special type, `width` the
// print width of a field (15 for a total), `text` the prompt text or the print format.
struct Item {
  int sequence = 0;
  char kind = 'P';
  int section = 1;
  int line = 1;
  int column = 1;
  int number = 0;
  int width = 0;
  int slot = 0;
  std::string text;
};

Item parse_item(const std::string& text);
std::string format_item(const Item& item);
// Neither deleted nor removed.
bool is_live(const std::string& text);
inline char kind_of(const std::string& text) { return text.size() > 3 ? text[3] : ' '; }
int sequence_of(const std::string& text);

struct ReportDesign {
  std::vector<std::string> items;
  int start[kSections + 1] = {0, 1, 2, 3, 4, 5};  // index = section number
  int last_line = 2;
  int page_length = dbs::kRfDefaultPageLength;
  int form_size = dbs::kRfForm80;
  int break_levels = 0;
  dbs::ReportBreak breaks[dbs::kRfMaxLevels];
  int starting_row[dbs::kRfMaxLevels] = {dbs::kRfStartNext, dbs::kRfStartNext,
                                         dbs::kRfStartNext};
  int slot[dbs::kRfMaxLevels][dbs::kRfMaxSlots];
  // The sequence numbers of the stored empty-line specials. They are not items of the table
  // (a save makes them again from the gaps between items), but a save hands their numbers
  // back to the store's writer, so that the gaps keep the numbers they had.
  std::vector<int> empty_line_numbers;
  ReportDesign();
};

ReportDesign& report_design();
void report_design_reset();

// Form width of a form size: 80, 132 or 999 columns.
int form_width(int form_size);
// The last visible section: 2 + break level count.
int last_section();
// The section a layout line belongs to.
int section_of_line(int line);

// The field's dictionary data. False when the dictionary has no record for block ID + field
// number; `key` is the key looked up ("%-4.4s%3d").
struct DictField {
  int width = 0;
  bool stored = false;   // kept in the data record: the item is 'V', else 'O'
  std::string name;      // trailing blanks removed
};
bool dictionary_field(int number, DictField& out, std::string& key);

// The first live item of a visible section covering (line, col); -1 when none. The message
// form shows "Nothing is at that location" on row 23 for about two seconds first.
int item_at(int line, int col);
int find_item(int line, int col);

// Inserts (n > 0) or deletes (-n lines, n < 0) layout lines at `line`: items on the deleted
// lines become deleted (their total slots freed), items on or below the line move by n,
// section starts after the line move, a section starting at the line moves on insert unless
// it is the first empty section there and one line is inserted, the last line moves by n.
// Returns false, changing nothing, when an insert would push an item or the layout past line
// 99. `keep` (a table index or -1) is moved but never deleted.
bool shift_lines(int line, int n, int keep = -1);
// True when a live item stands on lines line..line+count-1.
bool lines_occupied(int line, int count);

// Puts an item at a position: its section from its line; below the last line in use the
// layout grows to the item's line. (The empty lines of the layout are the gaps between items;
// an item on one of them simply fills it.)
void place(Item& item);

// Stores `item` at table index `existing`, or as a new item (-1): a new item takes the first
// deleted or removed slot whose number no live item carries, else is appended with the next
// sequence number; a full table shows "A019" and returns -1. Returns the index.
int store_item(int existing, Item item);

// Frees the total slot that the total at `index` holds; takes a slot back.
void free_total_slot(const Item& total);
void take_total_slot(const Item& total);
// Rebuilds every level's slots from the live totals of the table.
void rebuild_slots();

// The next sequence number: last sequence + 5; past 999 the live items are numbered afresh
// 5, 10, 15, ... in table order, deleted and removed entries dropped.
int next_sequence();

// Clears the window (rows 3 to 22) and draws the visible sections' items in it, with the
// section markers "H", "D", "1", "2", "3" highlighted in columns 1 and 80 of each visible
// section's first line.
void paint_window();

// True when the table holds no live item.
bool table_empty();

}  // namespace rep
