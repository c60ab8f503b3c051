// self_description: the file dictionary's description of itself (block "A13B") and the
// screen "DICT" on it, which every installation carries so that the dictionary can be
// maintained with the runtime like any other block.
//
// Fields 1 to 18 are the stored fields of the dictionary record at their offsets (block
// code and field number form the composite key, declared by a "999" record of 2 key
// fields); fields 20 and 21 are the unstored start and end positions that the runtime
// fills for each record it reads from the dictionary. Number 19 is not used. The numbers
// (field number, entry option, edit number, width) carry the decimal-number edit, so that a
// value typed on the screen is stored right-aligned as the readers of the dictionary expect:
// a field number typed "7" becomes "  7", the key "CUST  7".
#pragma once

#include <vector>

#include "sysfiles/dictionary.h"
#include "sysfiles/screen_format.h"
#include "tools/dict_record.h"

namespace dbtool {

inline constexpr const char* kDictionaryBlock = dbs::kDictionaryFileCode;
inline constexpr const char* kDictionaryScreen = "DICT";

const std::vector<DictFieldSpec>& dictionary_self_description();
dbs::ScreenFormat dictionary_screen();

}  // namespace dbtool
