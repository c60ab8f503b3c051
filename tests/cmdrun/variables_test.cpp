// The variable store, ASSIGN operands and substitution.
#include <string>

#include <gtest/gtest.h>

#include "cmdrun/command_error.h"
#include "cmdrun/variables.h"

namespace {

// Runs f on vars and returns the text of the CommandError it throws, or "" when it returns
// normally. Any other exception passes through and fails the test. Since f is a plain function
// pointer, a lambda given here can't capture, so the store reaches it as the argument.
std::string error_of(void (*f)(cmdrun::VarStore&), cmdrun::VarStore& vars) {
  try {
    f(vars);
  } catch (const cmdrun::CommandError& e) {
    return e.text;
  }
  return "";
}

TEST(Variables, NamesAreCutToTwelveAndChainedBySum) {
  cmdrun::VarStore vars;
  cmdrun::var_set(vars, "ABCDEFGHIJKLMN", "long");
  // Lookup cuts the name as well: both 14-letter names shorten to ABCDEFGHIJKL, so this finds the
  // value stored above.
  EXPECT_EQ(cmdrun::var_value(vars, "ABCDEFGHIJKLXX"), "long");
  EXPECT_EQ(cmdrun::var_find(vars, "ABCDEFGHIJKL")->name, "ABCDEFGHIJKL");
  EXPECT_EQ(cmdrun::var_value(vars, "abcdefghijkl"), "");  // names are case-sensitive
  // "AB" and "BA" share a chain; the newer one is at its front.
  EXPECT_EQ(cmdrun::var_chain("AB"), (65 + 66) % 100);
  cmdrun::var_set(vars, "AB", "1");
  cmdrun::var_set(vars, "BA", "2");
  // The character codes add up to 131 in either order, so both names land in chain 31.
  EXPECT_EQ(vars.chains[cmdrun::var_chain("AB")].front().name, "BA");
  EXPECT_EQ(cmdrun::var_value(vars, "AB"), "1");
  // var_set cuts a value to 30 characters without an error.
  cmdrun::var_set(vars, "V", std::string(40, 'v'));
  EXPECT_EQ(cmdrun::var_value(vars, "V"), std::string(30, 'v'));
}

TEST(Variables, AssignOperands) {
  struct Case {
    const char* operand;
    const char* name;
    const char* value;
    const char* error;
  };
  // The value runs to the last quote, so a"b keeps its inner one, and blanks or a CR after it are
  // ignored. ASSIGN keeps 29 characters of the 32 given, one fewer than var_set does.
  const Case cases[] = {
      {"NAME = \"value\"\n", "NAME", "value", ""},
      {"  NAME   =   \"v\"  \r\n", "NAME", "v", ""},
      {"X=\"a\"b\" \n", "X", "a\"b", ""},
      {"X = \"\"\n", "X", "", ""},
      {"X = \"12345678901234567890123456789012\"\n", "X", "12345678901234567890123456789", ""},
      {"X \"1\"\n", "X", "", "Missing [=]"},
      {"X = 1\n", "X", "", "ASSIGN w/o leading \" "},
      {"X = \"1\n", "X", "", "Missing [\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operand);
    // Rows reuse the name X, so each needs a new store; a value left by an earlier row would show
    // up in the refused ones.
    cmdrun::VarStore vars;
    std::string error;
    try {
      cmdrun::assign_statement(vars, c.operand);
    } catch (const cmdrun::CommandError& e) {
      error = e.text;
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(cmdrun::var_value(vars, c.name), c.value);
  }
}

TEST(Variables, CreatingPastTheLimitFails) {
  cmdrun::VarStore vars;
  // Creating A uses up the single allocation, so B, a new name, is refused.
  vars.allocations_left = 1;
  cmdrun::var_set(vars, "A", "1");
  cmdrun::var_set(vars, "A", "2");  // exists: no new allocation
  EXPECT_EQ(error_of([](cmdrun::VarStore& v) { cmdrun::var_set(v, "B", "1"); }, vars),
            "Couldn't allocate new var");
}

TEST(Variables, DateAndTimeAfterTheYear2000) {
  plat::DosDateTime t;
  t.year = 2009;
  t.month = 12;
  t.day = 31;
  t.hour = 23;
  t.minute = 5;
  t.second = 9;
  cmdrun::VarStore vars;
  cmdrun::set_date_time_variables(vars, t);
  EXPECT_EQ(cmdrun::var_value(vars, "MM"), "12");
  EXPECT_EQ(cmdrun::var_value(vars, "DD"), "31");
  // Two digits with a leading zero: 2009 gives "09". Minutes are MIN because MM is the month.
  EXPECT_EQ(cmdrun::var_value(vars, "YY"), "09");
  EXPECT_EQ(cmdrun::var_value(vars, "HH"), "23");
  EXPECT_EQ(cmdrun::var_value(vars, "MIN"), "05");
  EXPECT_EQ(cmdrun::var_value(vars, "SS"), "09");
}

TEST(Variables, Substitution) {
  cmdrun::VarStore vars;
  cmdrun::var_set(vars, "NAME", "ABC");
  // Stored only to show that it is passed over: #0# yields a NUL byte, not "zero".
  cmdrun::var_set(vars, "0", "zero");
  struct Case {
    std::string text;
    // A std::string, since one expected result contains a NUL that would end a C string early.
    std::string result;
    const char* error;
  };
  // Signs are read from left to right. In #NAME##NAME# the middle two close one name and open the
  // next, while in ##NAME# the first two give a literal # and the last opens a name that never
  // closes.
  const Case cases[] = {
      {"Total ##5 for #NAME#\n", "Total #5 for ABC\n", ""},
      {"####", "##", ""},
      {"#NAME##NAME#", "ABCABC", ""},
      {"[#UNKNOWN#]", "[]", ""},
      {"a#0#b", std::string("a") + '\0' + "b", ""},
      {"##NAME##", "#NAME#", ""},
      {"##NAME#", "", "Missing [#]"},
      {"50% #", "", "Missing [#]"},
      {"#NAME", "", "Missing [#]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string result;
    std::string error;
    try {
      result = cmdrun::substitute(vars, c.text);
    } catch (const cmdrun::CommandError& e) {
      error = e.text;
    }
    EXPECT_EQ(error, c.error);
    // When substitute throws, result is never assigned, so the error rows expect "".
    EXPECT_EQ(result, c.result);
  }
}

}  // namespace
