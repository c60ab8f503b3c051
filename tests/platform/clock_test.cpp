/*
 * Checks how clock settings are parsed and how the virtual clock moves. A setting is parsed into a
 * DosDateTime, which clock_set_virtual takes as the current moment; pauses and advances then shift
 * that moment without any real waiting, and results are compared as text. The choice between
 * virtual and real time is state shared by the whole process, so the tests that switch to virtual
 * time go back to real time at their end.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace plat {
namespace {

// Puts every field into one string, so a single comparison covers them all and a failure prints
// the full moment. The weekday counts from Sunday as 0: 2026-01-05, a Monday, shows as w1.
std::string show(const DosDateTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d w%d %02d:%02d:%02d.%02d", t.year, t.month,
                t.day, t.weekday, t.hour, t.minute, t.second, t.hundredths);
  return buf;
}

TEST(ClockSetting, ParsesAndComputesTheWeekday) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"2026-01-05T09:07:00", "2026-01-05 w1 09:07:00.00"},
      {"2024-02-29T23:59:59", "2024-02-29 w4 23:59:59.00"},
      {"2000-03-01T00:00:00", "2000-03-01 w3 00:00:00.00"},
      {"1980-01-01T12:00:00", "1980-01-01 w2 12:00:00.00"},
  };
  for (const Case& tc : cases) {
    DosDateTime t;
    ASSERT_TRUE(parse_clock_setting(tc.text, t)) << tc.text;
    EXPECT_EQ(show(t), tc.want) << tc.text;
  }
}

TEST(ClockSetting, RefusesMalformedAndImpossibleMoments) {
  // Each text breaks one rule: missing time, space instead of T, month 13 or 0, February 29
  // outside a leap year, April 31, hour 24, minute or second 60, a year before 1980, a trailing Z,
  // or a letter O among the digits.
  for (const char* text : {"", "2026-01-05", "2026-01-05 09:07:00", "2026-13-01T00:00:00",
                           "2026-02-29T00:00:00", "2026-04-31T00:00:00", "2026-01-05T24:00:00",
                           "2026-01-05T09:60:00", "2026-01-05T09:07:60", "1979-12-31T00:00:00",
                           "2026-01-05T09:07:00Z", "2O26-01-05T09:07:00", "2026-00-05T09:07:00"}) {
    DosDateTime t;
    EXPECT_FALSE(parse_clock_setting(text, t)) << text;
  }
}

TEST(VirtualClock, AdvancesAndPausesWithoutSleepingAcrossDayMonthAndYearEnds) {
  struct Case {
    const char* start;
    int millis;
    const char* want;
  };
  // In the second case 23:59:59 plus 1500 ms passes midnight by half a second, which shows as 50
  // hundredths on the next day. The three-day case is 259,200,000 ms and still fits an int.
  const Case cases[] = {
      {"2026-01-05T09:07:00", 2000, "2026-01-05 w1 09:07:02.00"},
      {"2026-01-05T23:59:59", 1500, "2026-01-06 w2 00:00:00.50"},
      {"2026-01-31T23:59:59", 1000, "2026-02-01 w0 00:00:00.00"},
      {"2028-02-28T23:59:59", 1000, "2028-02-29 w2 00:00:00.00"},
      {"2026-12-31T23:59:59", 1000, "2027-01-01 w5 00:00:00.00"},
      {"2026-01-05T09:07:00", 3 * 86400000, "2026-01-08 w4 09:07:00.00"},
  };
  for (const Case& tc : cases) {
    DosDateTime start;
    ASSERT_TRUE(parse_clock_setting(tc.start, start));
    clock_set_virtual(start);
    int64_t m0 = clock_millis();
    clock_pause(tc.millis);
    EXPECT_EQ(show(clock_now()), tc.want) << tc.start;
    EXPECT_EQ(clock_millis() - m0, tc.millis) << tc.start;
    // Setting the same start again lets clock_advance be held to the result that clock_pause gave.
    clock_set_virtual(start);
    clock_advance(tc.millis);
    EXPECT_EQ(show(clock_now()), tc.want) << tc.start;
  }
  clock_advance(-5000);  // time never runs backwards
  clock_pause(0);
  // The clock still stands where the last case left it, three days after its start.
  EXPECT_EQ(show(clock_now()), "2026-01-08 w4 09:07:00.00");
  clock_set_real();
  EXPECT_FALSE(clock_is_virtual());
}

TEST(VirtualClock, StartsFromTheEnvironment) {
  unsetenv("DBSUITE_CLOCK");
  // With the variable unset the argument decides: true gives a virtual clock at a fixed default
  // moment, false gives the real clock.
  ASSERT_TRUE(clock_start_from_environment(true));
  EXPECT_TRUE(clock_is_virtual());
  EXPECT_EQ(show(clock_now()), "2026-01-05 w1 09:07:00.00");
  ASSERT_TRUE(clock_start_from_environment(false));
  EXPECT_FALSE(clock_is_virtual());

  setenv("DBSUITE_CLOCK", "2030-06-15T18:30:05", 1);
  // A valid setting makes the clock virtual even though the argument is false.
  ASSERT_TRUE(clock_start_from_environment(false));
  EXPECT_TRUE(clock_is_virtual());
  EXPECT_EQ(show(clock_now()), "2030-06-15 w6 18:30:05.00");

  setenv("DBSUITE_CLOCK", "soon", 1);
  // An unreadable setting is an error and does not fall back to the default moment, even with
  // true.
  EXPECT_FALSE(clock_start_from_environment(true));
  unsetenv("DBSUITE_CLOCK");
  clock_set_real();
}

}  // namespace
}  // namespace plat
