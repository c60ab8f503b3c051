/*
 * Describes the dictionary's own record and lays out the screen for editing it. One function
 * returns a fixed table of field descriptions, the other builds a new screen format at each call.
 * They share no state and meet only in the field numbers: a screen item names its field by number,
 * so renumbering a table entry means changing the matching layout call too.
 */
#include "tools/self_description.h"

namespace dbtool {

const std::vector<DictFieldSpec>& dictionary_self_description() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Designated initializers must follow the member order of DictFieldSpec, so a value added
  // to an entry goes at its member's place. Entry 999 depends on the first two: BLOCK (4) and
  // FIELDNO (3) make its width of 7, and its edit of 2 counts those key fields instead of naming
  // an edit.
  static const std::vector<DictFieldSpec> fields = {
      {.number = 1, .name = "BLOCK", .prompt = "Block code", .integer_width = 4,
       .legal = "Four characters, the data file code",
       .note1 = "Block (data file) the field belongs to"},
      {.number = 2, .name = "FIELDNO", .prompt = "Field number", .integer_width = 3,
       .edit = 240, .data_type = 'N', .legal = "1 to 998; 999 declares a composite key",
       .sample = "  7", .note1 = "Right-aligned, blank filled"},
      {.number = 3, .name = "NAME", .prompt = "Field name", .integer_width = 8,
       .note1 = "Short name, written into change history"},
      {.number = 4, .name = "OVERRIDE", .prompt = "Edit override flag", .integer_width = 1,
       .legal = "Y edit is final, N no edits, blank overridable"},
      {.number = 5, .name = "ENTRYOPT", .prompt = "Entry option", .integer_width = 2,
       .edit = 240, .data_type = 'N'},
      {.number = 6, .name = "EDIT", .prompt = "Edit number", .integer_width = 3,
       .edit = 240, .data_type = 'N', .legal = "0 none; 234-255, 601-649 field edits",
       .note1 = "In the 999 record: the number of key fields"},
      {.number = 7, .name = "HISTORY", .prompt = "History flag", .integer_width = 1,
       .legal = "Y logs changes of the field"},
      {.number = 8, .name = "DEFAULT", .prompt = "Default value", .integer_width = 15,
       .note1 = "A value starting with * means today's date"},
      {.number = 9, .name = "PROMPT", .prompt = "Prompt", .integer_width = 22},
      {.number = 10, .name = "DATATYPE", .prompt = "Data type", .integer_width = 1,
       .legal = "N numeric, anything else alphanumeric"},
      {.number = 11, .name = "LEGAL", .prompt = "Legal values", .integer_width = 50},
      {.number = 12, .name = "USAGE3", .prompt = "Usage note 3 / param", .integer_width = 50,
       .note1 = "Its last word is the edit parameter"},
      {.number = 13, .name = "SAMPLE", .prompt = "Sample input", .integer_width = 25},
      {.number = 14, .name = "USAGE1", .prompt = "Usage note 1", .integer_width = 50},
      {.number = 15, .name = "USAGE2", .prompt = "Usage note 2", .integer_width = 50},
      {.number = 16, .name = "WIDTH", .prompt = "Width WW.D", .integer_width = 2,
       .decimals = 1, .edit = 240, .data_type = 'N', .sample = " 7.2", .note1 = "Integer positions and decimals"},
      {.number = 17, .name = "RESERVED", .prompt = "Reserved", .integer_width = 1},
      {.number = 18, .name = "KIND", .prompt = "Field kind", .integer_width = 1,
       .legal = "I K D stored; L U work fields"},
      {.number = 20, .name = "START", .prompt = "Start position", .integer_width = 3,
       .kind = 'L', .data_type = 'N', .note1 = "Filled by the runtime, not stored"},
      {.number = 21, .name = "END", .prompt = "End position", .integer_width = 3, .kind = 'L',
       .data_type = 'N', .note1 = "Filled by the runtime, not stored"},
      {.number = 999, .name = "KEY", .prompt = "Block and field", .integer_width = 7,
       .kind = 'C', .edit = 2},
  };
  return fields;
}

dbs::ScreenFormat dictionary_screen() {
  const char* b = kDictionaryBlock;
  const char* n = kDictionaryScreen;
  dbs::ScreenFormat s;
  s.header = dbs::make_screen_header(b, n, "");
  int seq = 0;
  // Hands out 5, 10, 15 and so on in call order, reaching 120 at the last prompt, so an item
  // inserted midway renumbers those after it.
  auto next = [&] { return seq += 5; };
  // Keeps a prompt and its field on one row, which is why row is passed twice; only the columns
  // differ.
  auto field = [&](int number, int row, int prompt_col, const char* prompt, int field_col,
                   char kind = 'V') {
    s.items.push_back(dbs::make_field_item(b, n, next(), kind, row, field_col, number, row,
                                           prompt_col, prompt));
  };
  s.items.push_back(dbs::make_prompt_item(b, n, next(), 3, 32, "FILE DICTIONARY"));
  s.items.push_back(dbs::make_special_item(b, n, next(), 5, dbs::kSfSpecialDoubleLine));
  field(1, 6, 2, "Block", 9);
  field(2, 6, 16, "Field", 23);
  field(3, 6, 29, "Name", 35);
  field(18, 6, 46, "Kind", 52);
  field(16, 6, 56, "Width", 63);
  field(6, 7, 2, "Edit", 9);
  field(4, 7, 16, "Override", 25);
  field(5, 7, 29, "Option", 36);
  field(7, 7, 41, "History", 49);
  field(10, 7, 53, "Type", 58);
  // START and END are the table's two kind L entries, filled by the runtime, and take 'I' in place
  // of the default 'V'.
  field(20, 8, 2, "Start", 9, 'I');
  field(21, 8, 16, "End", 23, 'I');
  field(17, 8, 29, "Reserved", 38);
  field(8, 9, 2, "Default", 15);
  field(9, 10, 2, "Prompt", 15);
  s.items.push_back(dbs::make_special_item(b, n, next(), 11, dbs::kSfSpecialBar));
  // A 50-character value starting in column 15 ends in column 64.
  field(11, 12, 2, "Legal values", 15);
  field(13, 13, 2, "Sample", 15);
  field(14, 14, 2, "Usage 1", 15);
  field(15, 15, 2, "Usage 2", 15);
  // Usage note 3 is field 12, so the numbers here follow the reading order of the screen, not the
  // order of the record.
  field(12, 16, 2, "Usage 3", 15);
  s.items.push_back(
      dbs::make_prompt_item(b, n, next(), 18, 2, "F5 field information"));
  return s;
}

}  // namespace dbtool
