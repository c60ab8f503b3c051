// clock: the DOS date and time, real or virtual.
//
// DBSUITE_CLOCK=YYYY-MM-DDTHH:MM:SS starts a virtual clock at that moment; the headless
// console starts one at 2026-01-05T09:07:00 when the variable is unset. Under the virtual
// clock time moves only when a pause asks it to (and never by itself), so tests are exact and
// never sleep. Under the real clock the local time of the host is used.
#pragma once

#include <cstdint>
#include <string_view>

namespace plat {

struct DosDateTime {
  int year = 2026;    // full year
  int month = 1;      // 1..12
  int day = 5;        // 1..31
  int weekday = 1;    // 0 = Sunday
  int hour = 9;
  int minute = 7;
  int second = 0;
  int hundredths = 0;
};

// DOS functions 2Ah / 2Ch.
DosDateTime clock_now();

// Waits `millis` milliseconds: flushes the console first (console.h), then sleeps under the
// real clock, or only advances the virtual clock.
void clock_pause(int millis);

// Switches to a virtual clock at `start` (its weekday is recomputed from the date), or back to
// the real clock.
void clock_set_virtual(const DosDateTime& start);
void clock_set_real();
bool clock_is_virtual();
// Advances a virtual clock (no effect on the real one).
void clock_advance(int millis);

// Parses "YYYY-MM-DDTHH:MM:SS" (a lower-case "t" is accepted too) and computes the weekday;
// false when malformed or out of range (the years DOS can hold, 1980..2107; real days of the
// month; 00:00:00..23:59:59).
bool parse_clock_setting(std::string_view text, DosDateTime& out);
// Applies DBSUITE_CLOCK when set; otherwise a virtual clock at the headless default when
// `headless`, else the real clock. False when DBSUITE_CLOCK is malformed.
bool clock_start_from_environment(bool headless);

// Milliseconds since an arbitrary start, on the same clock (used for key timeouts).
int64_t clock_millis();

}  // namespace plat
