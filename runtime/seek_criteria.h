// seek_criteria: the criteria of a query by example and the test of one record against them.
//
// A seek holds up to kMaxCriteria criteria, each typed into one field of the screen (or, for
// ':', naming two fields). Criteria joined by the And connective form groups; groups joined by
// Or are alternatives; And binds tighter. The test stops as soon as the outcome is known:
//
//   i from 0 while i < count:
//     i is the index criterion (the index range already guarantees it): skip it
//     test criterion i:
//       connective ' ' (last): selected if passed, else rejected
//       connective 'A': passed: go on; failed: skip every following 'A' criterion; the one
//                       reached ends the group: ' ' rejects, 'N' goes on after it
//       connective 'N': passed: selected; failed: go on
//   running past the last criterion (the skipped index criterion was last) selects.
//
// One criterion against the text v of its field (blank-padded to the field's width, NUL):
//   = ~   match kind L (lookup runtime E): v begins with the value (its first `length`
//         characters); R: v from position width - length to its end is the value; F
//         (lookup runtime P): the value occurs somewhere in v. ~ is the negation.
//   +     v's first `length` characters are not below the low value, and its first
//         strlen(high) characters are not above the high value.
//   > <   match kind N: v and the value as numbers (strtod); otherwise (and always in the
//         lookup runtime) v's first `length` characters against the value as text. Equal
//         passes both: > is "at least", < is "at most".
//   :     v's first `length` characters against the other field's: '>' at least, '<' at
//         most, '=' equal, '~' different.
//
// The lookup runtime keeps each criterion as one text line of kCriterionLineSize characters,
// the second character the connective (blank until one is chosen); criterion_line makes it:
//   !          "! "
//   = ~ > <    "%c %03d%c%02d%s"  comparison, blank, field, match kind E/P, length, value
//   +          "%c %03d%02d%s"    comparison, blank, field, length of the low value, low
//              value; then a NUL and, right behind it, the high value
//   :          "%c %03d%03d%c%02d" comparison, blank, first field, second field, letter,
//              length
// The rest of the line is NUL.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "storage/ixfile.h"

namespace dbrun {

inline constexpr int kMaxCriteria = 5;
inline constexpr int kCriterionValueSize = 50;
inline constexpr int kCriterionLineSize = 109;

// Connectives, stored on the criterion they follow.
inline constexpr char kConnectiveLast = ' ';
inline constexpr char kConnectiveAnd = 'A';
inline constexpr char kConnectiveOr = 'N';

struct SeekCriterion {
  char op = ' ';               // ! = ~ > < + :
  char connective = ' ';       // ' ', 'A' or 'N'
  char match_kind = ' ';       // L F R N A (lookup runtime E P); for = ~ > <
  char field_comparison = ' '; // = < > ~; for ':'
  char low_value[kCriterionValueSize + 1] = {};
  char high_value[kCriterionValueSize + 1] = {};
  int16_t field = 0;           // the target field (index into the record FieldList)
  int16_t other_field = 0;     // the second field of ':'
  int16_t length = 0;          // characters compared
};

struct CriteriaTable {
  std::array<SeekCriterion, kMaxCriteria> items{};
  int count = 0;
  int index_criterion = -1;    // the criterion the index range replaces; -1 none
};

// How the test treats the record: which runtime's rules apply, and the routine that brings
// a lookup field (FieldList kind L or l) up to date before it is compared (full runtime
// only; null when none is installed).
struct MatchRules {
  bool lookup_variant = false;
  int (*display_hook)() = nullptr;
};

// True when criterion `c` passes on the record in `fields` (fields[c.field] and, for ':',
// fields[c.other_field] are read).
// REQUIRES: c.field and c.other_field index entries of `fields` with a buffer.
bool criterion_passes(const SeekCriterion& c, dbs::FieldList fields, const MatchRules& rules);

// True when the record in `fields` is selected by the table (see the header comment). A
// table whose first criterion is '!' selects every record.
bool record_selected(const CriteriaTable& table, dbs::FieldList fields, const MatchRules& rules);

// The lookup runtime's text line of criterion `c` (kCriterionLineSize bytes).
std::string criterion_line(const SeekCriterion& c);

}  // namespace dbrun
