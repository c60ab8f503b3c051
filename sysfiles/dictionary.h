// dictionary: the file dictionary A13B, which describes every block (application data file)
// field by field, and the in-memory tables the runtime builds from it for its one block: the
// record FieldList, the EditSpec table and the LookupFile list. Also the runtime hooks table,
// the one table of routine slots the runtime calls through (an empty slot is skipped).
//
// Dictionary record (297 characters, then CR LF; key = block code + field number "%3d"):
//
//   OFFSET  SIZE  DESCRIPTION
//        0     6  record prefix
//        6     4  block code
//       10     3  field number "%3d": 1..998 a field, 999 the composite-key record; any other
//                 text (0, not numeric) marks a record that is not a field
//       13     8  field name (written into change-history records)
//       21     1  edit override flag: Y edit cannot be overridden, N no edits, else overridable
//       22     2  entry option "%2d" (copied into screen items, not interpreted)
//       24     3  edit number "%3d"; in the 999 record the number of key fields
//       27     1  history flag: Y = changes are logged
//       28    15  default value ("*..." = today's date MMDDYY)
//       43    22  prompt
//       65     1  data type: N numeric, else alphanumeric
//       66    50  legal values (help text)
//      116    50  usage note 3; its last blank-delimited word is the edit parameter
//      166    25  sample input (help text)
//      191    50  usage note 1
//      241    50  usage note 2
//      291     4  width "%2d.%1d": WW positions, D decimals; stored width WW, or WW + 1 + D
//      295     1  (reserved)
//      296     1  field kind: I K D stored; L U and others not stored
//
// The record FieldList of the block is indexed by field number: entry 0 is the record prefix
// (width 6, kind I), entry k field k, then (only with a 999 record) the composite-key text,
// then the terminator (width 0). A field number missing between 1 and the highest one gets a
// gap entry: width 1, kind ' ' (never stored, never shown), marked `gap` in its EditSpec, so
// entry k stays field k, the gap takes no room in the record and does not end the list.
// A field's kind letter is lower case when the field runs an edit, upper case otherwise.
// All field texts live in one buffer owned by the dictionary, each its width plus a NUL.
//
// Failures of the load are fatal for the run: dictionary_fatal() shows the message and ends
// through fatal(kFatalQuit): A101 composite key with fewer than two fields (or more than the block
// has), A102 no memory for a table, A103 no dictionary records for the block, A023 a lookup
// block without field 1, A104 a malformed lookup parameter, a copy pair out of bounds or a
// fourth copy pair, or a source field missing from the lookup block, without room of its own
// or ending beyond a 16-bit offset.
#pragma once

#include <cstdint>
#include <forward_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/ixfile.h"

namespace dbs {

inline constexpr const char* kDictionaryFileCode = "A13B";
inline constexpr int kDictRecordLength = 297;
inline constexpr int kDictKeyLength = 7;

inline constexpr int kDictPrefixOffset = 0;
inline constexpr int kDictPrefixSize = 6;
inline constexpr int kDictBlockOffset = 6;
inline constexpr int kDictBlockSize = 4;
inline constexpr int kDictFieldNoOffset = 10;
inline constexpr int kDictFieldNoSize = 3;
inline constexpr int kDictNameOffset = 13;
inline constexpr int kDictNameSize = 8;
inline constexpr int kDictOverrideOffset = 21;
inline constexpr int kDictEntryOptionOffset = 22;
inline constexpr int kDictEntryOptionSize = 2;
inline constexpr int kDictEditOffset = 24;
inline constexpr int kDictEditSize = 3;
inline constexpr int kDictHistoryOffset = 27;
inline constexpr int kDictDefaultOffset = 28;
inline constexpr int kDictDefaultSize = 15;
inline constexpr int kDictPromptOffset = 43;
inline constexpr int kDictPromptSize = 22;
inline constexpr int kDictTypeOffset = 65;
inline constexpr int kDictLegalOffset = 66;
inline constexpr int kDictLegalSize = 50;
inline constexpr int kDictNote3Offset = 116;
inline constexpr int kDictNote3Size = 50;
inline constexpr int kDictSampleOffset = 166;
inline constexpr int kDictSampleSize = 25;
inline constexpr int kDictNote1Offset = 191;
inline constexpr int kDictNote1Size = 50;
inline constexpr int kDictNote2Offset = 241;
inline constexpr int kDictNote2Size = 50;
inline constexpr int kDictWidthOffset = 291;
inline constexpr int kDictWidthSize = 4;
inline constexpr int kDictReservedOffset = 295;
inline constexpr int kDictKindOffset = 296;

inline constexpr int kCompositeKeyFieldNo = 999;
inline constexpr int kMaxFieldNo = 998;
inline constexpr int kMaxCopyPairs = 3;
inline constexpr int kTextParamSize = 15;

// Field numbers of the dictionary's own description (the runtime run against A13B itself).
inline constexpr int kSelfFieldNo = 2;
inline constexpr int kSelfWidth = 16;
inline constexpr int kSelfKind = 18;
inline constexpr int kSelfStart = 20;
inline constexpr int kSelfEnd = 21;

struct LookupFile {
  char code[5] = {};             // the lookup block's code
  int16_t needed_reclen = kRecordPrefixWidth;  // end of the furthest copied source field
  int16_t keylen = -1;           // -1 until derived for composite lookup keys
  int16_t highest_scanned = 0;   // highest lookup-block field whose offset was taken
  IxFile file;                   // the lookup block's own data file
};

struct CopyPair {
  int16_t target = 0;  // field number in this block; 0 = unused pair
  int16_t offset = 0;  // source offset in the lookup block's stored record
};

struct EditSpec {
  int16_t edit = 0;            // edit number; 0 = no edit
  int16_t int_positions = 0;   // WW + 1 (edits 240, 241, 602, 639, 649)
  int16_t width = 0;           // stored width (the same edits)
  LookupFile* lookup = nullptr;
  CopyPair pairs[kMaxCopyPairs];  // lookup copies; edit 602 keeps low/high in pairs[0]
  char text_param[kTextParamSize + 1] = {};  // letters, list, or key-field list
  bool gap = false;            // no dictionary record for this field number
};

struct Dictionary {
  char block_code[5] = {};
  int highest_field = 0;       // n: the highest field number of the block
  int key_field_count = 1;     // 1, or N of the 999 record
  bool composite = false;      // the block has a 999 record
  int composite_entry = 0;     // index of the composite-key entry (composite only)
  int record_length = kRecordPrefixWidth;
  int key_length = 0;
  char* key_text = nullptr;    // field 1's text or the composite-key text
  std::vector<FieldDesc> fields;  // the record FieldList, terminator included
  std::vector<EditSpec> edits;    // one per FieldList entry (the terminator's is empty)
  std::unique_ptr<char[]> text;   // every field text, each width + 1
  std::forward_list<LookupFile> lookups;  // newest first; addresses stay put
  IxFile data_file;            // the block's data file
  IxFile dict_file;            // A13B while loading
  int positions_offset = kRecordPrefixWidth;  // running offset of the positions hook
};

Dictionary& dictionary();
// Frees the tables and closes the lookup files (the end of a run).
void free_dictionary();
// Drops everything without closing files (tests, program start).
void dictionary_reset();

// The lookup runtime's variant of the load: the composite-key width is the width written in
// the 999 record, edit 241 is no edit, and only upper-case I, K, D count into the record
// length.
void set_dictionary_lookup_variant(bool on);

// Builds the tables for the block named by the first 4 characters of the call block's block
// ID and installs the hooks (composite-key builder with a 999 record; lookup handler with any
// lookup edit; lookup-copy refresh as record-read and display hook with copy pairs). Shows
// "Loading File Structures..." on row 24. Failures end through dictionary_fatal().
void load_dictionary();

// The same for tools without a screen: failures come back as false with `error` holding the
// message code and its argument ("A103 CUST"); nothing is shown and no hook is installed.
bool load_dictionary_quiet(const std::string& block_code, std::string& error);

// Composite-key text := the texts of fields 1..N back to back.
void build_composite_key();
// Parses up to four field numbers "%d|%d|%d|%d" and returns their texts back to back (the
// first, then the others while nonzero). Numbers that name no field add nothing.
std::string build_lookup_key(std::string_view key_fields);
// The same into a buffer of `size` bytes (NUL-terminated, cut to fit).
void build_lookup_key(const char* key_fields, char* result, size_t size);

// "%2d.%1d" width text -> stored width (WW, or WW + 1 + D when D is nonzero); WW and D are
// left in `positions` and `decimals` when given.
int field_width_of(std::string_view width_text, int* positions = nullptr,
                   int* decimals = nullptr);

// Shows message `code` with `argument` and ends the run through fatal(kFatalQuit).
[[noreturn]] void dictionary_fatal(const char* code, const std::string& argument);

// The record-read hook of a runtime run against the dictionary itself: computes the start
// and end position of the record's field in its block's records into fields 20 and 21
// ("%3d"; blanks for unstored kinds), runs the lookup-copy refresh, and accepts (1).
int dictionary_positions_hook();

// ---- runtime hooks ----

struct ProcessRoutines {
  void (*start)() = nullptr;
  int (*record)() = nullptr;  // nonzero: the record was processed
  void (*end)() = nullptr;
};

// The runtime's table of routine slots. The dictionary load fills the first four; the rest
// are link-in points for installations.
struct RuntimeHooks {
  void (*composite_key_builder)() = nullptr;
  void (*lookup_handler)(const char* block_code, int field) = nullptr;
  int (*record_read)() = nullptr;  // 0 drops the record
  int (*display)() = nullptr;
  int (*seek_record)() = nullptr;
  void (*report_start)() = nullptr;
  void (*report_end)() = nullptr;
  ProcessRoutines process[3];
};

// The runtime's routines that the dictionary load installs when the block needs them.
struct HookRoutines {
  void (*lookup_handler)(const char* block_code, int field) = nullptr;
  int (*lookup_copy_refresh)() = nullptr;
};

RuntimeHooks& runtime_hooks();
HookRoutines& hook_routines();
// Empties every slot (the routines the runtime offers are kept).
void runtime_hooks_reset();

}  // namespace dbs
