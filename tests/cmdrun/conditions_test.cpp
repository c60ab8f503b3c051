// IF conditions evaluated directly against a small variable store.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "cmdrun/command_error.h"
#include "cmdrun/conditions.h"
#include "cmdrun/variables.h"

namespace {

// One condition with either a result or an error text, never both; the member that does not apply
// is nullopt or nullptr.
struct ConditionCase {
  const char* text;           // without the line end
  std::optional<bool> value;  // empty: the error below
  const char* error;
};

// The values come from the store set up in the test. N is "10", which is less than "9" because '1'
// sorts before '9'. In (A = "2") & (B = "2") | (B = "2") the false left side settles everything to
// its right, so the result is false although the last comparison holds. An & inside a literal
// still counts as a connective, which is why "a&b" ends in a missing parenthesis.
const ConditionCase kCases[] = {
    // Simple comparisons: byte-wise, case-sensitive, shorter first at a common prefix.
    {"X = \"\"", true, nullptr},
    {"X = \"1\"", false, nullptr},
    {"N < \"9\"", true, nullptr},
    {"N > \"9\"", false, nullptr},
    {"N=\"10\"", true, nullptr},
    {"L > \"ABC\"", true, nullptr},
    {"L < \"abcd\"", true, nullptr},
    {"L = \"ABC\"", false, nullptr},
    {"H = \"#A#\"", true, nullptr},
    {"(A = \"1\")", true, nullptr},
    {"  ( A = \"1\" )  ", true, nullptr},
    // Negation and operators that are not comparisons.
    {"~A = \"1\"", false, nullptr},
    {"~ (A = \"2\")", true, nullptr},
    {"A ! \"1\"", false, nullptr},
    {"~A ! \"1\"", true, nullptr},
    {"A \"1\"", false, nullptr},
    // Compound conditions: right-associative, no precedence, short-circuit.
    {"(A = \"1\") & (B = \"2\")", true, nullptr},
    {"(A = \"1\") & (B = \"3\")", false, nullptr},
    {"(A = \"2\") | (B = \"2\")", true, nullptr},
    {"(A = \"2\") & (B = \"2\") | (B = \"2\")", false, nullptr},
    {"(A = \"1\") | (B = \"9\") & (B = \"8\")", true, nullptr},
    {"((A = \"2\") | (B = \"2\")) & (A = \"1\")", true, nullptr},
    {"((A = \"2\") | (B = \"3\")) & (A = \"1\")", false, nullptr},
    {"~(A = \"1\") & (B = \"2\")", false, nullptr},
    {"(A = \"1\") & ~(B = \"3\") | (A = \"2\")", true, nullptr},
    // A short-circuited right-hand side is never parsed.
    {"(A = \"2\") & garbage", false, nullptr},
    // Faults.
    {"A = \"1\" & B = \"2\"", std::nullopt, "Missing [)]"},
    {"L = \"a&b\"", std::nullopt, "Missing [)]"},
    {"(A = \"1\"", std::nullopt, "Missing [)]"},
    {"(A = \"1\" & B = \"2\")", std::nullopt, "Not enough parentheses"},
    {"((A = \"1\") | (B = \"2\"))", std::nullopt, "Not enough parentheses"},
    {"((A = \"1\") | (B = \"2\") & (A = \"1\")", std::nullopt, "Mismatched parentheses"},
    {"(A = \"1\") + (B = \"2\") | (A = \"1\")", std::nullopt, "Invalid boolean connective"},
    {"A = \"1", std::nullopt, "Missing [\"]"},
    {"A = 1", std::nullopt, "Missing [\"]"},
};

// X is deliberately not set, so comparing it with an empty literal holds. H contains "#A#" and
// must equal that very text, which shows that conditions are compared without substitution.
TEST(Conditions, EvaluateOrFail) {
  cmdrun::VarStore vars;
  cmdrun::var_set(vars, "A", "1");
  cmdrun::var_set(vars, "B", "2");
  cmdrun::var_set(vars, "N", "10");
  cmdrun::var_set(vars, "L", "abc");
  cmdrun::var_set(vars, "H", "#A#");
  for (const ConditionCase& c : kCases) {
    // Each row runs with both line ends, since the condition reaches the evaluator with the end of
    // its line still attached and the result must not depend on it.
    for (const char* line_end : {"\n", "\r\n"}) {
      std::string text = std::string(c.text) + line_end;
      SCOPED_TRACE(text);
      try {
        bool value = cmdrun::evaluate_condition(vars, text);
        // The message is built only when this check fails, which means the row has no value and
        // error is set; a null pointer is never printed.
        EXPECT_TRUE(c.value.has_value()) << "expected " << c.error;
        // EXPECT does not stop the test, so the value has to be checked again before it is
        // dereferenced. The handler below does the same for the error text.
        if (c.value) {
          EXPECT_EQ(value, *c.value);
        }
      } catch (const cmdrun::CommandError& e) {
        EXPECT_FALSE(c.value.has_value()) << "unexpected " << e.text;
        if (!c.value) {
          // The error carries the bare text here. The "at line" part seen on the screen in whole
          // runs is not in it, since a condition alone knows no line number.
          EXPECT_EQ(e.text, c.error);
        }
      }
    }
  }
}

}  // namespace
