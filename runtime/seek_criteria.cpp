/*
 * Decides whether a record meets the criteria of a query. record_selected() walks the table and
 * combines the results by their connectives, criterion_passes() tests one field, and
 * value_matches() does the text search behind = and ~. Nothing is kept between calls; the field
 * buffers are read as they stand at the time of the test. criterion_line() stands apart and writes
 * a criterion as fixed-size text.
 */
#include "runtime/seek_criteria.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dbrun {

namespace {

int sign(int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); }

bool value_matches(const SeekCriterion& c, const char* v, int width, bool lookup_variant) {
  const size_t n = static_cast<size_t>(c.length);
  switch (c.match_kind) {
    case 'L':
    case 'E':
      return std::strncmp(v, c.low_value, n) == 0;
    case 'R':
      if (lookup_variant) break;
      // Keeps the offset below from going negative. Since ~ negates this result, a value longer
      // than the field passes there.
      if (static_cast<int>(n) > width) return false;
      // Width 10 and length 3 compare from position 7 to the end, so trailing blanks in the field
      // count as part of the text.
      return std::strcmp(v + (width - static_cast<int>(n)), c.low_value) == 0;
    default:
      break;
  }
  return std::strstr(v, c.low_value) != nullptr;
}

}  // namespace

bool criterion_passes(const SeekCriterion& c, dbs::FieldList fields, const MatchRules& rules) {
  const dbs::FieldDesc& f = fields[c.field];
  if (!rules.lookup_variant && rules.display_hook != nullptr &&
      std::toupper(static_cast<unsigned char>(f.kind)) == 'L') {
    // Has to run before the buffer is compared, or the test would see the lookup field's previous
    // text.
    rules.display_hook();
  }
  const char* v = f.buffer;
  const size_t n = static_cast<size_t>(c.length);
  switch (c.op) {
    case '!':
      return true;
    case '=':
      return value_matches(c, v, f.length, rules.lookup_variant);
    case '~':
      return !value_matches(c, v, f.length, rules.lookup_variant);
    case '+':
      // The high value is compared over its own length: with high "19", the text "1999" still
      // passes. An empty high value compares no characters and so sets no upper limit.
      return std::strncmp(v, c.low_value, n) >= 0 &&
             std::strncmp(v, c.high_value, std::strlen(c.high_value)) <= 0;
    case '>':
    case '<': {
      int d = 0;
      if (!rules.lookup_variant && c.match_kind == 'N') {
        // As numbers 9 is below 10; as text "9" would be above "10".
        const double diff = std::strtod(v, nullptr) - std::strtod(c.low_value, nullptr);
        d = diff < 0 ? -1 : (diff > 0 ? 1 : 0);
      } else {
        d = sign(std::strncmp(v, c.low_value, n));
      }
      return d == 0 || (c.op == '>' ? d > 0 : d < 0);
    }
    case ':': {
      const int r = std::strncmp(v, fields[c.other_field].buffer, n);
      switch (c.field_comparison) {
        case '>': return r >= 0;
        case '<': return r <= 0;
        case '=': return r == 0;
        case '~': return r != 0;
        default: return false;
      }
    }
    default:
      return false;
  }
}

bool record_selected(const CriteriaTable& table, dbs::FieldList fields, const MatchRules& rules) {
  if (table.count > 0 && table.items[0].op == '!') return true;
  // For a and b or c the connectives are A, N and blank. If a fails, the inner loop stops at b,
  // whose N ends the group, and c decides alone. If a and b pass, c is not tested.
  int i = 0;
  while (i < table.count) {
    if (i == table.index_criterion) {
      ++i;
      continue;
    }
    const SeekCriterion& c = table.items[static_cast<size_t>(i)];
    const bool passed = criterion_passes(c, fields, rules);
    if (c.connective == kConnectiveAnd) {
      ++i;
      if (passed) continue;
      // The group failed: its remaining And members need no test.
      while (i < table.count && table.items[static_cast<size_t>(i)].connective == kConnectiveAnd) {
        ++i;
      }
      if (i >= table.count) return false;
      if (table.items[static_cast<size_t>(i)].connective == kConnectiveLast) return false;
      ++i;  // an Or: the next alternative starts after it
      continue;
    }
    if (c.connective == kConnectiveOr) {
      if (passed) return true;
      ++i;
      continue;
    }
    return passed;
  }
  // Reached when the table is empty or its last criterion was the skipped index criterion.
  return true;
}

std::string criterion_line(const SeekCriterion& c) {
  char line[kCriterionLineSize + kCriterionValueSize + 8] = {};
  switch (c.op) {
    case '!':
      std::snprintf(line, sizeof line, "! ");
      break;
    case '+': {
      int n = std::snprintf(line, sizeof line, "%c %03d%02d%s", c.op, c.field, c.length,
                            c.low_value);
      // The prefix takes 7 characters, so low "10" ends at 9 and high starts at 10. Two full
      // values need 7 + 50 + 1 + 50 + 1 = 109, just the line size.
      if (n > 0 && n + 1 < kCriterionLineSize) {
        std::snprintf(line + n + 1, sizeof line - static_cast<size_t>(n) - 1, "%s",
                      c.high_value);
      }
      break;
    }
    case ':':
      std::snprintf(line, sizeof line, "%c %03d%03d%c%02d", c.op, c.field, c.other_field,
                    c.field_comparison, c.length);
      break;
    default:
      std::snprintf(line, sizeof line, "%c %03d%c%02d%s", c.op, c.field, c.match_kind, c.length,
                    c.low_value);
      break;
  }
  // Each format above leaves position 1 blank for this.
  line[1] = c.connective;
  return std::string(line, kCriterionLineSize);
}

}  // namespace dbrun
