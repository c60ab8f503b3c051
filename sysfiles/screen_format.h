// screen_format: the stored form of painted screens in the screen format file "A19B".
//
// A screen format is one header record (kind 'C', sequence 1) followed by its items (entry
// fields 'V', display-only fields 'I', free prompts 'P', special displays 'S'), all keyed by
// block ID (4) + screen name (6) + sequence number ("%3d"), so that the records of one screen
// are contiguous in key order, header first. The file is opened with record length 75 and
// key length 13; the key is not part of the 75 stored characters.
//
// ScreenFormatRecord (75 characters, then CR LF in the data file):
//
//   OFFSET  LENGTH  KIND  FIELD
//        0       6  I     record prefix: hold flag, restriction code "%3d", two blanks
//        6       4  k     block ID, as in the key
//       10       6  K     screen format name, as in the key
//       16       3  K     sequence number "%3d" (blank filled: 5 is "  5")
//       19       1  k     record kind: C V I P S
//       20       6  K     password                        (header only)
//       26      11  K     allowed-command flags, one Y/N per command A C D I L M P R S T X
//       37       1  k     new-record restriction flag      (header only)
//       38       1  k     restricted-records flag          (header only)
//       39       1  k     report destination digit, blank = screen (header only)
//       40       2  k     field row "%2d"
//       42       3  k     field column "%3d"
//       45       2  k     prompt row "%2d" (row of a special display)
//       47       3  k     prompt column "%3d"
//       50       3  k     field number, or special display type, "%3d"
//       53      22  K     text, left-aligned, blank padded
//      key      13  C     block ID + name + sequence (not stored)
//
// Every field a record kind does not use is blank. Field items carry their own prompt: prompt
// row and column nonzero with blank text means the dictionary's prompt, nonblank text is an
// override, a zero row or column means no prompt. Special display type 1 is a bar, 2 a
// double line.
//
// Invariants kept by write_screen_format: one header per (block, name) with sequence 1;
// item sequence numbers 2..999, unique within the screen; items on rows 1 to 22; numbers
// right-aligned and blank filled, never with leading zeros; the fields a kind does not use
// blank; every stored record starts with a valid prefix ("Y  0  " on records it adds).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "storage/ixfile.h"

namespace dbs {

inline constexpr const char* kScreenFormatCode = "A19B";
inline constexpr int kScreenFormatRecordLength = 75;
inline constexpr int kScreenFormatKeyLength = 13;

inline constexpr int kSfPrefixOffset = 0, kSfPrefixWidth = 6;
inline constexpr int kSfBlockOffset = 6, kSfBlockWidth = 4;
inline constexpr int kSfNameOffset = 10, kSfNameWidth = 6;
inline constexpr int kSfSequenceOffset = 16, kSfSequenceWidth = 3;
inline constexpr int kSfKindOffset = 19, kSfKindWidth = 1;
inline constexpr int kSfPasswordOffset = 20, kSfPasswordWidth = 6;
inline constexpr int kSfAllowedOffset = 26, kSfAllowedWidth = 11;
inline constexpr int kSfNewRestrictOffset = 37, kSfNewRestrictWidth = 1;
inline constexpr int kSfRestrictedOffset = 38, kSfRestrictedWidth = 1;
inline constexpr int kSfDestinationOffset = 39, kSfDestinationWidth = 1;
inline constexpr int kSfFieldRowOffset = 40, kSfFieldRowWidth = 2;
inline constexpr int kSfFieldColOffset = 42, kSfFieldColWidth = 3;
inline constexpr int kSfPromptRowOffset = 45, kSfPromptRowWidth = 2;
inline constexpr int kSfPromptColOffset = 47, kSfPromptColWidth = 3;
inline constexpr int kSfFieldNumberOffset = 50, kSfFieldNumberWidth = 3;
inline constexpr int kSfTextOffset = 53, kSfTextWidth = 22;

inline constexpr int kSfMaxSequence = 999;
// Display entries of one screen: a field with its prompt counts two, any other item one.
inline constexpr int kSfMaxDisplayEntries = 75;
// Items are painted on rows 3 to 22, columns 1 to 80.
inline constexpr int kSfLastItemRow = 22;
inline constexpr int kSfScreenColumns = 80;
// Field numbers of the dictionary: 1 to 998 (999 is the composite-key record).
inline constexpr int kSfMaxFieldNumber = 998;
// Special display types.
inline constexpr int kSfSpecialBar = 1;
inline constexpr int kSfSpecialDoubleLine = 2;

inline constexpr const char* kSfAllCommandsAllowed = "YYYYYYYYYYY";
inline constexpr const char* kSfNewRecordPrefix = kNewRecordPrefix;

// One stored record as the file manager's field buffers: each text holds its width in
// characters and a NUL. `key` is the 13-character record key (not stored).
struct ScreenFormatRecord {
  char prefix[kSfPrefixWidth + 1];
  char block_id[kSfBlockWidth + 1];
  char name[kSfNameWidth + 1];
  char sequence[kSfSequenceWidth + 1];
  char kind[kSfKindWidth + 1];
  char password[kSfPasswordWidth + 1];
  char allowed[kSfAllowedWidth + 1];
  char new_restrict[kSfNewRestrictWidth + 1];
  char restricted[kSfRestrictedWidth + 1];
  char destination[kSfDestinationWidth + 1];
  char field_row[kSfFieldRowWidth + 1];
  char field_col[kSfFieldColWidth + 1];
  char prompt_row[kSfPromptRowWidth + 1];
  char prompt_col[kSfPromptColWidth + 1];
  char field_number[kSfFieldNumberWidth + 1];
  char text[kSfTextWidth + 1];
  char key[kScreenFormatKeyLength + 1];
};

// Number of FieldList entries describing a record, the terminator included.
inline constexpr int kSfFieldListSize = 18;

// Fills `fields` (kSfFieldListSize entries) with the record's buffers in stored order, the
// key as kind 'C' (not stored) and the width-0 terminator.
void screen_format_fields(ScreenFormatRecord& rec, FieldDesc* fields);

// Every field blank, the prefix "Y  0  ", the key blank.
void screen_format_clear(ScreenFormatRecord& rec);

// The 13-character key: block ID and name blank padded (or cut) to 4 and 6, sequence "%3d".
std::string screen_format_key(std::string_view block_id, std::string_view name, int sequence);

// Decimal value of a numeric field text (blank = 0; leading and trailing blanks ignored);
// -1 when the text is not a number.
int sf_number(const char* text);
// Writes `value` right-aligned, blank filled, into a field of `width` characters plus NUL.
// A value with more digits than the field keeps its last `width` characters.
void sf_set_number(char* field, int width, int value);
// Copies `text` left-aligned, blank padded or cut to `width`, plus NUL.
void sf_set_text(char* field, int width, std::string_view text);

// Builders for the records the designer writes. Block ID, name and sequence fill both the
// record fields and the key; every field the kind does not use stays blank. Texts are cut
// to their widths and numbers as sf_set_number says: callers check their ranges first.
ScreenFormatRecord make_screen_header(std::string_view block_id, std::string_view name,
                                      std::string_view password);
ScreenFormatRecord make_field_item(std::string_view block_id, std::string_view name,
                                   int sequence, char kind, int field_row, int field_col,
                                   int field_number, int prompt_row, int prompt_col,
                                   std::string_view prompt_override = {});
ScreenFormatRecord make_prompt_item(std::string_view block_id, std::string_view name,
                                    int sequence, int row, int col, std::string_view text);
ScreenFormatRecord make_special_item(std::string_view block_id, std::string_view name,
                                     int sequence, int row, int type);

// A whole screen: the header and its items in key (sequence) order.
struct ScreenFormat {
  ScreenFormatRecord header;
  std::vector<ScreenFormatRecord> items;
};

enum class ScreenReadResult {
  kFound,      // header and items read
  kMissing,    // no record under block ID + name + "  1"
  kNotHeader,  // the record under the header key is not of kind 'C'
};

// Reads the screen (block_id, name) from the open screen format file `file`: the header by
// key, then read_next while block ID and name stay the same. The file manager's fatal
// errors (damaged files) end the operation through fatal().
ScreenReadResult read_screen_format(IxFile& file, std::string_view block_id,
                                    std::string_view name, ScreenFormat& out);

// Stores `format` under the block ID and name of its header, so that afterwards exactly
// the header and the given items are stored for that screen: existing records with the
// same sequence are rewritten in place, new ones added, and stored items that `format` no
// longer holds deleted. Records of other screens are untouched. Each record is stored in
// the normal form above: sequence and the numbers its kind uses rewritten "%2d"/"%3d",
// the fields its kind does not use blanked.
// Returns false with `error`, writing nothing, when the format breaks the invariants above
// (header kind or sequence, an item sequence outside 2..999 or used twice, an unknown kind,
// an item of another screen, a number field of the kind that is not a number, an item row
// outside 1..22 or column outside 1..80, a field number outside 1..998, a special display
// type 0, more display entries than a screen holds), or when the record stored under
// the header key is not a header.
bool write_screen_format(IxFile& file, const ScreenFormat& format, std::string& error);

// ---- the designer's save, record by record ----
//
// The screen designer keeps what it loaded in its own table and saves it item by item: a
// record whose sequence number was stored before is rewritten in place (or deleted), a new
// one is added. The store knows only records; which items are live is the designer's.

// One item of the designer's table as the save sees it: the record filled from the item
// (make_field_item, make_prompt_item or make_special_item under the screen's block ID and
// name) and whether the item is still live (false: deleted since the last save).
struct ScreenSaveItem {
  ScreenFormatRecord record;
  bool live = true;
};

struct ScreenSave {
  std::string block_id;   // 4 characters (cut or blank padded)
  std::string name;       // 6 characters
  std::string password;   // written into a new header
  bool new_format = false;  // no header under this name yet: add one first
  // Items with a sequence number up to this one may have a stored record; above it they are
  // new. 0 for a screen that has nothing stored under its name yet.
  int highest_stored = 0;
  // The designer dealt the numbers afresh: every stored item record of the screen is deleted
  // first and all live items are added anew (the header stays).
  bool rewrite_all = false;
};

// Saves `items` in their order:
//   - new_format: the header (make_screen_header with the password) is added first;
//   - an item that is not live, or whose row (field row of a field, prompt row otherwise) is
//     below row 22, is removed: its stored record is deleted when its sequence number is at
//     most highest_stored and no kept item carries that number; nothing is written for it;
//   - every other item is stored: an existing record under its key is rewritten from the
//     sequence number to the text (prefix, block ID and name kept), else the record is added
//     with the prefix "Y  0  ".
// Returns, per item, true when the item was removed. The header of an existing screen is
// never touched. File manager failures end through fatal().
std::vector<bool> save_screen_items(IxFile& file, const ScreenSave& save,
                                    const std::vector<ScreenSaveItem>& items);

// The row that places a stored item on the screen: the field row of a field, the prompt row
// of a free prompt or special display; -1 when it is not a number.
int screen_item_row(const ScreenFormatRecord& rec);

}  // namespace dbs
