// report_format: the stored form of painted print layouts in the report format file "A18B".
//
// A report format is one header record (kind 'R', sequence 1), its items (prompts 'P', data
// fields 'V', other fields 'O', special displays 'S', totals 'T') and its control-break
// definitions ('B'), all keyed by block ID (4) + report name (6) + sequence number ("%3d"), so
// that the records of one report are contiguous in key order, header first. The file is
// opened with record length 66 and key length 13; the key is not part of the 66 characters.
//
// ReportFormatRecord (66 characters, then CR LF in the data file):
//
//   OFFSET  LENGTH  KIND  FIELD
//        0       6  I     record prefix: hold flag, restriction code "%3d", two blanks
//        6       4  k     block ID, as in the key
//       10       6  K     report format name, as in the key
//       16       3  k     sequence number "%3d"
//       19       1  K     record kind: R P V O S T B
//       20       1  k     section digit: '0' header, '1' page header, '2' detail, '3'..'5'
//                         break levels 1..3; blank in 'B' records
//       21       6  K     password                               (header only)
//       27       2  k     page length "%2d"                      (header only)
//       29       2  k     page header lines "%2d"                (header only)
//       31       2  k     detail lines "%2d"                     (header only)
//       33       1  k     break level count "%1d", 0..3          (header only)
//       34       1  k     header: form size 1..3; 'T': total slot 1..5; else blank
//       35       2  k     line, encoded (below) "%2d"
//       37       3  k     column "%3d", 1..999
//       40       3  k     field number ('V' 'O' 'T' 'B'; -1 in a 'T' is a sub-break total, 0
//                         in a 'B' is the END level) or special display type ('S'), "%3d"
//       43       1  k     break level "%1d" ('B' and 'T')
//       44      22  K     prompt text ('P'); print format ('V' 'O': 16 at most; 'T': 15)
//      key      13  C     block ID + name + sequence (not stored)
//
// Every field a record kind does not use is blank; numbers are right-aligned, blank filled.
//
// Line encoding. Items are stored in sequence order, which a save makes equal to the order
// section, line, column. Walking them with the previous item's layout line: the same line is
// stored as 0, the next line as 99; further down, a page-header item stores its absolute line,
// any other item gets one empty-line special (type 11, column 1, stored line 99) in front of
// it for every skipped line and is stored as 99. A break level with a fixed starting row N
// stores its first item as N + (lines skipped since the item before the level), and a later
// item more than one line below its predecessor as N + (line - line before the level - 1);
// 0 and 99 still mean the same and next line there. A level that opens with a copy-header
// special (type 12) takes N = 1. Decoding reverses this; a change of section starts a new
// layout line, type 9 and 10 headings stand on line 7 (they occupy lines 1 to 7).
//
// Invariants kept by write_report_format: one header per (block, name) with sequence 1;
// item and 'B' sequence numbers 2..999, unique within the report, in section, line, column
// order for the items; stored lines 0..98 or the code 99; the fields a kind does not use
// blank; "Y  0  " as the prefix of every record it adds, the prefix of a rewritten record kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/ixfile.h"

namespace dbs {

inline constexpr const char* kReportFormatCode = "A18B";
inline constexpr int kReportFormatRecordLength = 66;
inline constexpr int kReportFormatKeyLength = 13;

inline constexpr int kRfPrefixOffset = 0, kRfPrefixWidth = 6;
inline constexpr int kRfBlockOffset = 6, kRfBlockWidth = 4;
inline constexpr int kRfNameOffset = 10, kRfNameWidth = 6;
inline constexpr int kRfSequenceOffset = 16, kRfSequenceWidth = 3;
inline constexpr int kRfKindOffset = 19, kRfKindWidth = 1;
inline constexpr int kRfSectionOffset = 20, kRfSectionWidth = 1;
inline constexpr int kRfPasswordOffset = 21, kRfPasswordWidth = 6;
inline constexpr int kRfPageLengthOffset = 27, kRfPageLengthWidth = 2;
inline constexpr int kRfHeaderLinesOffset = 29, kRfHeaderLinesWidth = 2;
inline constexpr int kRfDetailLinesOffset = 31, kRfDetailLinesWidth = 2;
inline constexpr int kRfBreakCountOffset = 33, kRfBreakCountWidth = 1;
inline constexpr int kRfFormSlotOffset = 34, kRfFormSlotWidth = 1;
inline constexpr int kRfLineOffset = 35, kRfLineWidth = 2;
inline constexpr int kRfColumnOffset = 37, kRfColumnWidth = 3;
inline constexpr int kRfNumberOffset = 40, kRfNumberWidth = 3;
inline constexpr int kRfLevelOffset = 43, kRfLevelWidth = 1;
inline constexpr int kRfTextOffset = 44, kRfTextWidth = 22;

inline constexpr int kRfMaxSequence = 999;
inline constexpr int kRfSequenceStep = 5;
inline constexpr int kRfMaxItems = 100;        // items of one report the runtime takes
inline constexpr int kRfMaxLevels = 3;
inline constexpr int kRfMaxSlots = 5;
inline constexpr int kRfMaxFieldFormat = 16;   // print format of a 'V' or 'O' item
inline constexpr int kRfMaxTotalFormat = 15;   // print format of a 'T' item
inline constexpr int kRfLineSame = 0;          // stored line: the previous item's line
inline constexpr int kRfLineNext = 99;         // stored line: the line after it
inline constexpr int kRfMaxStoredLine = 98;
inline constexpr int kRfStartNext = 99;        // starting row of a level that flows on
inline constexpr int kRfMaxColumn = 999;
inline constexpr int kRfMaxFieldNumber = 998;
inline constexpr int kRfDefaultPageLength = 66;
inline constexpr int kRfSubBreakTotal = -1;    // field number of a sub-break total
inline constexpr int kRfEndLevel = 0;          // break field of the END level
inline constexpr int kRfHeadingLines = 7;      // lines of a type 9 or 10 heading

inline constexpr char kRfSectionHeader = '0';
inline constexpr int kRfSectionPageHeader = 1;
inline constexpr int kRfSectionDetail = 2;
inline constexpr int kRfSectionFirstLevel = 3;  // break level n is section n + 2

// Form sizes (header column 34).
inline constexpr int kRfForm80 = 1;
inline constexpr int kRfForm132 = 2;
inline constexpr int kRfFormSpecial = 3;

// Special display types (column 40 of an 'S' record).
inline constexpr int kRfSpecialRule80 = 1;
inline constexpr int kRfSpecialDate = 2;
inline constexpr int kRfSpecialTitle = 3;
inline constexpr int kRfSpecialTime = 4;
inline constexpr int kRfSpecialFileName = 5;
inline constexpr int kRfSpecialPage = 6;
inline constexpr int kRfSpecialNewPage = 7;
inline constexpr int kRfSpecialRule132 = 8;
inline constexpr int kRfSpecialHeading80 = 9;
inline constexpr int kRfSpecialHeading132 = 10;
inline constexpr int kRfSpecialEmptyLine = 11;
inline constexpr int kRfSpecialCopyHeader = 12;
inline constexpr int kRfMaxSpecial = 12;

inline constexpr const char* kRfNewRecordPrefix = kNewRecordPrefix;

// One stored record as the file manager's field buffers: each text holds its width in
// characters and a NUL. `key` is the 13-character record key (not stored).
struct ReportFormatRecord {
  char prefix[kRfPrefixWidth + 1];
  char block_id[kRfBlockWidth + 1];
  char name[kRfNameWidth + 1];
  char sequence[kRfSequenceWidth + 1];
  char kind[kRfKindWidth + 1];
  char section[kRfSectionWidth + 1];
  char password[kRfPasswordWidth + 1];
  char page_length[kRfPageLengthWidth + 1];
  char header_lines[kRfHeaderLinesWidth + 1];
  char detail_lines[kRfDetailLinesWidth + 1];
  char break_count[kRfBreakCountWidth + 1];
  char form_slot[kRfFormSlotWidth + 1];
  char line[kRfLineWidth + 1];
  char column[kRfColumnWidth + 1];
  char number[kRfNumberWidth + 1];
  char level[kRfLevelWidth + 1];
  char text[kRfTextWidth + 1];
  char key[kReportFormatKeyLength + 1];
};

// Number of FieldList entries describing a record, the terminator included.
inline constexpr int kRfFieldListSize = 19;

// Fills `fields` (kRfFieldListSize entries) with the record's buffers in stored order, the
// key as kind 'C' (not stored) and the width-0 terminator.
void report_format_fields(ReportFormatRecord& rec, FieldDesc* fields);

// Every field blank, the prefix "Y  0  ", the key blank.
void report_format_clear(ReportFormatRecord& rec);

// The 13-character key: block ID and name blank padded (or cut) to 4 and 6, sequence "%3d".
std::string report_format_key(std::string_view block_id, std::string_view name, int sequence);

// Decimal value of a numeric field text: blanks around it ignored, an optional '-' in front;
// `fallback` for a blank text or one that is not a number.
int rf_number(std::string_view text, int fallback = 0);

// The records of one report as stored: the header and, in key order, every record after it
// with the same block ID and name ('B' records included).
struct ReportFormat {
  ReportFormatRecord header;
  std::vector<ReportFormatRecord> records;
};

enum class ReportReadResult {
  kFound,      // header and records read
  kMissing,    // no record under block ID + name + "  1"
  kNotHeader,  // the record under the header key is not of kind 'R'
};

// Reads the header of (block_id, name) by key and, on kFound, the records after it while
// block ID and name stay the same. Each record's `key` is filled. The file manager's fatal
// errors (damaged files) end the operation through fatal().
ReportReadResult read_report_format(IxFile& file, std::string_view block_id,
                                    std::string_view name, ReportFormat& out);

// ---- the decoded layout (what the report designer edits) ----

// One item at its layout line. `number` is the field number ('V' 'O' 'T', -1 a sub-break
// total) or the special display type ('S'); `slot` the total slot of a 'T' (its level is
// section - 2); `text` the prompt text ('P') or the print format ('V' 'O' 'T').
// `sequence` 0 marks an item not stored yet.
struct ReportItem {
  int sequence = 0;
  char kind = 'P';
  int section = kRfSectionPageHeader;
  int line = 1;
  int column = 1;
  int number = 0;
  int slot = 0;
  std::string text;
};

// The control-break definition of one level. `sequence` 0: no 'B' record yet.
struct ReportBreak {
  bool defined = false;
  int sequence = 0;
  int field = kRfEndLevel;
};

struct ReportLayout {
  std::string block_id;
  std::string name;
  std::string password;
  int page_length = kRfDefaultPageLength;
  int header_lines = 1;   // layout lines of the page header
  int detail_lines = 1;   // layout lines of the detail section
  int break_levels = 0;   // levels 1..break_levels count
  int form_size = kRfForm80;
  ReportBreak breaks[kRfMaxLevels];
  // Starting row of each level's first line, or kRfStartNext to follow the previous line.
  int starting_row[kRfMaxLevels] = {kRfStartNext, kRfStartNext, kRfStartNext};
  // In section, line, column order after a decode, empty-line specials (type 11) included;
  // a save drops those and makes them again from the gaps between the other items.
  std::vector<ReportItem> items;
};

// Decodes stored records into a layout: header values (a form size outside 1..3 reads as 1,
// a break level count outside 0..3 as 0), every 'B' record by its level, the items with their
// layout lines and the levels' starting rows. Records of unknown kind or section are skipped.
void decode_report_format(const ReportFormat& stored, ReportLayout& out);

// Encodes a layout into the records a save stores, header first, then the items in sequence
// order (empty-line specials inserted for the gaps), then the 'B' records of every level that
// has one: `stored_breaks` are the 'B' records in the store now, kept for levels beyond the
// count. Item sequence numbers are re-dealt from the items' own numbers in section, line,
// column order, new items taking the highest number in use + 5; when that would pass 999 every
// item and 'B' record is numbered afresh 5, 10, 15, ... Empty-line specials of the input are
// dropped and made again. A page header without items first gets a type 7 special at line 1,
// column 1 (the other items move down one line when one stands on line 1).
// Returns false with `error` when the layout cannot be stored: a kind other than P V O S T, a
// section outside 1..5 (a total outside 3..5), a line outside 1..99 or column outside
// 1..999, overlapping sections, a field number, special type or total slot out of range, a
// text too long for its kind, a stored line that would pass 98, more records than sequence
// numbers, a header value out of range.
bool encode_report_format(const ReportLayout& layout, const ReportBreak* stored_breaks,
                          std::vector<ReportFormatRecord>& out, std::string& error);

// Stores `layout` under its block ID and name: afterwards exactly the encoded header, items
// and 'B' records are stored for that report (rewritten in place when a record with the same
// sequence exists, else added; stored items the layout no longer holds deleted; 'B' records
// of levels beyond the count left as they are). An existing header keeps its password and
// prefix; a new one takes the layout's password. Records of other reports are untouched.
// Returns false with `error`, writing nothing, when encode_report_format refuses or the
// record under the header key is not a header.
bool write_report_format(IxFile& file, const ReportLayout& layout, std::string& error);

}  // namespace dbs
