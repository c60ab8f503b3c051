// block_layout: where each field of a block sits in its stored record, derived from the
// block's file dictionary records as the dictionary load derives it.
//
// Record length = 6 (the record prefix) + the widths of the fields of kind I, K or D (either
// case), packed in field-number order; the composite-key record "999" (when present) comes
// after the fields and counts only when its own kind is stored. Key = field 1, or fields 1 to
// N back to back when a "999" record gives N (at least 2). A width text "WW.D" gives WW, or
// WW + 1 + D when D is nonzero. Records whose field number is 0 or not numeric are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbs {
struct IxFile;
}

namespace dbtool {

struct LayoutField {
  int number = 0;
  std::string name;       // trailing blanks removed
  int width = 0;
  char kind = ' ';
  char data_type = ' ';
  char override_flag = ' ';  // Y: an edit refusal stands; N: refusals are ignored
  int edit = 0;           // the edit number (0 when blank or unreadable)
  int decimals = 0;       // D of the width text "WW.D"
  bool stored = false;
  int offset = -1;        // in the stored record, -1 when not stored
};

struct BlockLayout {
  std::string code;                 // 4 characters
  std::vector<LayoutField> fields;  // field-number order, the "999" record excluded
  int key_fields = 1;
  int record_length = 6;
  int key_length = 0;
  // Where a stored copy of the composite key lies (a "999" record of a stored kind keeps
  // the key fields' texts again at the end of the record); -1 when there is none.
  int composite_offset = -1;

  const LayoutField* field(int number) const;
  const LayoutField* field_named(std::string_view name) const;
  // The key text of a stored record (reclen characters).
  std::string key_of(std::string_view record) const;
};

// Stored width of a dictionary width text ("%2d.%1d"); -1 when it cannot be read.
int width_of_text(std::string_view text);

// Builds the layout from the block's 297-character dictionary records (any order). Returns
// false with `error` when there is no field, the "999" record names fewer than 2 or more
// key fields than exist, a key field is not stored, or the record is longer than the file
// manager can hold.
bool build_layout(std::string_view code, const std::vector<std::string>& dict_records,
                  BlockLayout& out, std::string& error);

// Reads the block's records from the open dictionary file and builds the layout. False with
// `error` when the dictionary holds no records of the block.
bool read_layout(dbs::IxFile& dictionary, std::string_view code, BlockLayout& out,
                 std::string& error);

}  // namespace dbtool
