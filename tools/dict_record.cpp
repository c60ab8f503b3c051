/*
 * Turns a compact field description into the fixed-column text of a dictionary record, and builds
 * the matching key. The record starts all blank and each item is written at its own offset, so
 * whatever is skipped stays blank. Block code and "%3d" field number must take the same form in
 * the record and in dict_key.
 */
#include "tools/dict_record.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "sysfiles/dictionary.h"

namespace dbtool {

namespace {

// Copies `text` left-aligned and blank padded into rec[offset, offset + width). The specs
// are the program's own tables: a text that does not fit is a fault in them.
void put(std::string& rec, int offset, int width, std::string_view text) {
  if (static_cast<int>(text.size()) > width) {
    throw std::logic_error("dictionary text does not fit " + std::to_string(width) +
                           " characters: " + std::string(text));
  }
  for (int k = 0; k < width; ++k) {
    rec[offset + k] = k < static_cast<int>(text.size()) ? text[k] : ' ';
  }
}

std::string num(const char* format, int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace

int dict_stored_width(const DictFieldSpec& desc) {
  // The extra character is the decimal point: 7 digits with 2 decimals take 10.
  return desc.decimals == 0 ? desc.integer_width : desc.integer_width + 1 + desc.decimals;
}

std::string dict_key(std::string_view block, int number) {
  std::string key(block.substr(0, 4));
  key.resize(4, ' ');
  // Field 7 of CUST gives "CUST  7". The blank padding makes text order follow number order, " 99"
  // coming before "100".
  return key + num("%3d", number);
}

std::string dict_record_text(std::string_view block, const DictFieldSpec& s) {
  using namespace dbs;
  std::string rec(kDictRecordLength, ' ');
  put(rec, kDictPrefixOffset, kDictPrefixSize, kNewRecordPrefix);
  put(rec, kDictBlockOffset, kDictBlockSize, block);
  put(rec, kDictFieldNoOffset, kDictFieldNoSize, num("%3d", s.number));
  put(rec, kDictNameOffset, kDictNameSize, s.name);
  rec[kDictOverrideOffset] = s.override_flag;
  put(rec, kDictEntryOptionOffset, kDictEntryOptionSize, num("%2d", 0));
  put(rec, kDictEditOffset, kDictEditSize, num("%3d", s.edit));
  rec[kDictHistoryOffset] = s.history;
  put(rec, kDictDefaultOffset, kDictDefaultSize, s.default_value);
  put(rec, kDictPromptOffset, kDictPromptSize, s.prompt);
  rec[kDictTypeOffset] = s.data_type;
  put(rec, kDictLegalOffset, kDictLegalSize, s.legal);
  // Without a parameter the note line must stay blank; otherwise its last word, "Parameter:",
  // would be taken as the parameter.
  if (*s.param) {
    std::string note3 = std::string("Parameter: ") + s.param;
    put(rec, kDictNote3Offset, kDictNote3Size, note3);
  }
  put(rec, kDictSampleOffset, kDictSampleSize, s.sample);
  put(rec, kDictNote1Offset, kDictNote1Size, s.note1);
  put(rec, kDictNote2Offset, kDictNote2Size, s.note2);
  char width[8];
  // The remainders keep the text at four characters, such as "10.2".
  std::snprintf(width, sizeof width, "%2d.%1d", s.integer_width % 100, s.decimals % 10);
  put(rec, kDictWidthOffset, kDictWidthSize, width);
  rec[kDictKindOffset] = s.kind;
  return rec;
}

}  // namespace dbtool
