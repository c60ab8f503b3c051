// The criteria test as a table: criteria with their connectives and a record's field texts
// in, selected or not out; and the lookup runtime's criterion lines byte for byte.
#include "runtime/seek_criteria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dbrun {
namespace {

// A record of fields 1..n with the given kinds and texts (each text is the field's width).
struct Record {
  // Owns the bytes that `list` points into, so `texts` must not change once the list is built, and
  // a copied Record would still point at the original's strings.
  std::vector<std::string> texts;
  std::vector<dbs::FieldDesc> list;
  // Slot 0 is filled before the fields, so a field's number is also its index in both vectors. All
  // texts are in place before the second loop takes addresses, because a growing vector moves its
  // strings and would leave the pointers dangling.
  Record(const std::vector<std::string>& fields, const std::string& kinds) {
    texts.push_back("Y  0  ");
    for (const std::string& f : fields) texts.push_back(f);
    for (size_t i = 0; i < texts.size(); ++i) {
      // Field i takes kinds[i - 1], so field 1 reads kinds[0]; a field beyond the end of `kinds`
      // becomes 'K'.
      char kind = i == 0 ? 'K' : (i - 1 < kinds.size() ? kinds[i - 1] : 'K');
      // The width is one byte, so a text must stay within 255 characters; 256 would become 0.
      list.push_back({texts[i].data(), static_cast<uint8_t>(texts[i].size()), kind});
    }
    // The list is handed over as a bare pointer without a count, so this null entry of width 0
    // marks its end.
    list.push_back({nullptr, 0, ' '});
  }
};

SeekCriterion crit(char op, int field, char kind, const std::string& value, char conn = ' ') {
  SeekCriterion c;
  c.op = op;
  c.field = static_cast<int16_t>(field);
  c.match_kind = kind;
  c.connective = conn;
  // strncpy fills the rest of the value with zeros, but adds no terminator when the text takes up
  // the full size; `length` carries the real extent.
  std::strncpy(c.low_value, value.c_str(), kCriterionValueSize);
  c.length = static_cast<int16_t>(value.size());
  return c;
}

// `length` covers the low end only: range(1, "10", "200") stores 2, though the high end has three
// characters.
SeekCriterion range(int field, const std::string& low, const std::string& high, char conn = ' ') {
  SeekCriterion c = crit('+', field, ' ', low, conn);
  std::strncpy(c.high_value, high.c_str(), kCriterionValueSize);
  return c;
}

// The empty value passed to crit() leaves the length at 0, so the number of characters to compare
// has to be set afterwards.
SeekCriterion compare(int field, char how, int other, int length, char conn = ' ') {
  SeekCriterion c = crit(':', field, ' ', "", conn);
  c.field_comparison = how;
  c.other_field = static_cast<int16_t>(other);
  c.length = static_cast<int16_t>(length);
  return c;
}

// `index_criterion` counts from 0, and the default -1 matches no criterion, so all of them are
// tested.
struct Case {
  const char* name;
  std::vector<SeekCriterion> criteria;
  std::vector<std::string> fields;
  bool selected;
  bool lookup_variant = false;
  int index_criterion = -1;
};

// Connective 'A' ties a criterion to the next one, 'N' closes the group and starts an alternative.
// In "only c matches" the 9 fails a, the group ends at b's 'N', and c alone selects the record.
// The text rows differ from the numeric ones because characters decide: "50" passes "> 100" since
// '5' is above '1', while "099" fails on its '0'.
TEST(RecordSelected, Table) {
  // Fields: 1 key "  100", 2 name, 3 city, 4 number "   50".
  const std::vector<Case> cases = {
      {"! selects anything", {crit('!', 1, ' ', "")}, {"     ", "", "", ""}, true},
      // (a = 1 And b = 2) Or c = 3
      {"only c matches", {crit('=', 1, 'L', "1", 'A'), crit('=', 2, 'L', "2", 'N'),
                          crit('=', 3, 'L', "3")}, {"9", "9", "3", ""}, true},
      {"a and b match", {crit('=', 1, 'L', "1", 'A'), crit('=', 2, 'L', "2", 'N'),
                         crit('=', 3, 'L', "3")}, {"1", "2", "9", ""}, true},
      {"a matches, b and c do not", {crit('=', 1, 'L', "1", 'A'), crit('=', 2, 'L', "2", 'N'),
                                     crit('=', 3, 'L', "3")}, {"1", "5", "4", ""}, false},
      {"failed group ends at a last criterion", {crit('=', 1, 'L', "1", 'A'),
                                                 crit('=', 2, 'L', "2")}, {"9", "2", "", ""},
       false},
      {"a Or b, second alternative", {crit('=', 1, 'L', "1", 'N'), crit('=', 2, 'L', "2")},
       {"9", "2", "", ""}, true},
      // > and < are "at least" and "at most"; numeric in the full runtime.
      {"> 100 numeric, 50 fails", {crit('>', 4, 'N', "100")}, {"", "", "", "   50"}, false},
      {"> 100 numeric, 100 passes", {crit('>', 4, 'N', "100")}, {"", "", "", "  100"}, true},
      {"< 100 numeric, 50 passes", {crit('<', 4, 'N', "100")}, {"", "", "", "   50"}, true},
      {"> 100 as text, 50 passes", {crit('>', 4, 'E', "100")}, {"", "", "", "50   "}, true, true},
      {"> 100 as text, 099 fails", {crit('>', 4, 'E', "100")}, {"", "", "", "099  "}, false,
       true},
      {"> text in the full runtime", {crit('>', 2, 'A', "M")}, {"", "Nora", "", ""}, true},
      // Left, Floating, Right and the negation.
      {"left match", {crit('=', 2, 'L', "Har")}, {"", "Harold  ", "", ""}, true},
      {"left match elsewhere fails", {crit('=', 2, 'L', "rol")}, {"", "Harold  ", "", ""}, false},
      {"floating match", {crit('=', 2, 'F', "rol")}, {"", "Harold  ", "", ""}, true},
      {"right match at the end", {crit('=', 1, 'R', "00")}, {"  100", "", "", ""}, true},
      {"right match needs the end", {crit('=', 2, 'R', "old")}, {"", "Harold  ", "", ""}, false},
      {"~ negates", {crit('~', 2, 'F', "rol")}, {"", "Harold  ", "", ""}, false},
      {"~ passes a non-match", {crit('~', 2, 'L', "Bob")}, {"", "Harold  ", "", ""}, true},
      {"lookup runtime partial", {crit('=', 2, 'P', "rol")}, {"", "Harold  ", "", ""}, true, true},
      {"lookup runtime exact", {crit('=', 2, 'E', "rol")}, {"", "Harold  ", "", ""}, false, true},
      // Ranges: the low end over the value's length, the high end over its own.
      {"in range", {range(2, "B", "D")}, {"", "Carla   ", "", ""}, true},
      {"range ends included", {range(2, "Carla", "Carla")}, {"", "Carla   ", "", ""}, true},
      {"below range", {range(2, "D", "F")}, {"", "Carla   ", "", ""}, false},
      {"above range", {range(2, "A", "Bz")}, {"", "Carla   ", "", ""}, false},
      // ':' over fields of widths 8 and 5 compares 5 characters.
      {": equal over 5", {compare(2, '=', 1, 5)}, {"Maria", "Maria X ", "", ""}, true},
      {": different over 5", {compare(2, '~', 1, 5)}, {"Maria", "Maria X ", "", ""}, false},
      {": at least", {compare(2, '>', 1, 5)}, {"Maria", "Mb      ", "", ""}, true},
      {": at most", {compare(2, '<', 1, 5)}, {"Maria", "Mb      ", "", ""}, false},
      // The index criterion is not tested again, also when it was the last one.
      {"index criterion last, skipped", {crit('=', 2, 'L', "Har", 'A'), crit('=', 1, 'L', "XX")},
       {"  100", "Harold  ", "", ""}, true, false, 1},
      {"index criterion first, rest fails", {crit('=', 1, 'L', "XX", 'A'), crit('=', 2, 'L', "Bob")},
       {"  100", "Harold  ", "", ""}, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> widths = c.fields;
    // Fields 1..4 at widths 5, 8, 8, 5, blank padded.
    const size_t w[] = {5, 8, 8, 5};
    // resize() cuts as well as pads, so a row's text must fit its width, and a row can have no
    // more than the four fields that have one.
    for (size_t i = 0; i < widths.size(); ++i) widths[i].resize(w[i], ' ');
    // All four fields are of kind 'K', so no row depends on a lookup refresh and the rules below
    // set none.
    Record r(widths, "KKKK");
    CriteriaTable t;
    for (const SeekCriterion& s : c.criteria) t.items[static_cast<size_t>(t.count++)] = s;
    t.index_criterion = c.index_criterion;
    MatchRules rules;
    rules.lookup_variant = c.lookup_variant;
    EXPECT_EQ(record_selected(t, r.list.data(), rules), c.selected);
  }
}

int g_refreshes = 0;
int refresh_lookup() {
  ++g_refreshes;
  return 0;
}

// The kinds "KL" make field 2 the lookup field. The criterion matches in both runs, so only the
// counter tells them apart: the full runtime raises it to 1 and the lookup variant leaves it
// there.
TEST(RecordSelected, LookupFieldIsRefreshedBeforeItsTestInTheFullRuntimeOnly) {
  Record r({"  100", "Harold  "}, "KL");
  CriteriaTable t;
  t.items[0] = crit('=', 2, 'L', "Har");
  t.count = 1;
  // The counter outlives the test, so it is cleared here for repeated runs in one process.
  g_refreshes = 0;
  EXPECT_TRUE(record_selected(t, r.list.data(), {false, refresh_lookup}));
  EXPECT_EQ(g_refreshes, 1);
  EXPECT_TRUE(record_selected(t, r.list.data(), {true, refresh_lookup}));
  EXPECT_EQ(g_refreshes, 1);
}

// Operator and connective come first, then the field in three digits. A value criterion adds match
// kind, two-digit length and value: "=A002P03rol" is field 2, kind P, 3 characters. A range has no
// match kind, a ':' line carries the other field and its comparison before the length, and '!'
// stops after the connective.
TEST(CriterionLine, BytesOfEveryForm) {
  // Pads the expected text with zeros to the full line size, so the bytes after the text are
  // compared too.
  auto bytes = [](const std::string& head) {
    std::string s = head;
    s.resize(kCriterionLineSize, '\0');
    return s;
  };
  SeekCriterion eq = crit('=', 2, 'P', "rol", 'A');
  SeekCriterion gt = crit('>', 12, 'E', "100");
  SeekCriterion rg = range(1, "10", "200", 'N');
  SeekCriterion co = compare(3, '~', 7, 5);
  SeekCriterion all = crit('!', 0, ' ', "");
  EXPECT_EQ(criterion_line(eq), bytes("=A002P03rol"));
  EXPECT_EQ(criterion_line(gt), bytes("> 012E03100"));
  // The zero between the two ends is added as a single character; inside one literal, "\0200"
  // would be read as an octal escape that swallows digits of the high end.
  EXPECT_EQ(criterion_line(rg), bytes(std::string("+N00102") + "10" + '\0' + "200"));
  EXPECT_EQ(criterion_line(co), bytes(": 003007~05"));
  EXPECT_EQ(criterion_line(all), bytes("! "));
}

}  // namespace
}  // namespace dbrun
