// clock: the DOS date and time over a virtual clock (exact, for tests) or the host's clock.
#include "platform/clock.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/console_sink.h"

namespace plat {

namespace {

// The whole state of the clock: virtual_millis has a meaning only while is_virtual is set, and is
// left unread under the real clock.
struct ClockState {
  bool is_virtual = false;
  int64_t virtual_millis = 0;  // milliseconds since 1970-01-01T00:00:00, local time
};

ClockState g_clock;

constexpr int64_t kMillisPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int y, int m, int d) {
  // The year is counted from March, so that the leap day falls at its end and January and February
  // belong to the year before. 2026-01-05 becomes year 2025, era 5, yoe 25, doy 310, doe 9441, and
  // the result is 730485 + 9441 - 719468 = 20458.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, by way of the same March-based year. 20458 gives doe 9441, yoe
// 25, doy 310 and mp 10, which is January 5; the last line adds the year back for January and
// February, making 2026.
void civil_from_days(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The month must be 1..12, since it indexes the table. 2000 is a leap year and 1900 is not.
int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// The weekday is not read. The seconds of a day fit an int; the product with 1000 is taken in 64
// bits.
int64_t to_millis(const DosDateTime& t) {
  return days_from_civil(t.year, t.month, t.day) * kMillisPerDay +
         ((t.hour * 60 + t.minute) * 60 + t.second) * int64_t{1000} + t.hundredths * 10;
}

DosDateTime from_millis(int64_t ms) {
  int64_t days = ms / kMillisPerDay;
  int64_t rest = ms % kMillisPerDay;
  // Division rounds towards zero, so a moment before 1970 needs a borrow: -1 ms becomes day -1
  // with 86399999 ms left, 23:59:59.99 on 1969-12-31.
  if (rest < 0) {
    rest += kMillisPerDay;
    --days;
  }
  DosDateTime t;
  civil_from_days(days, t.year, t.month, t.day);
  // 1970-01-01 was a Thursday.
  t.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);
  t.hour = static_cast<int>(rest / 3600000);
  t.minute = static_cast<int>(rest / 60000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  t.hundredths = static_cast<int>(rest % 1000 / 10);
  return t;
}

// The caller has checked that at + n lies within the text. On failure out holds the digits read so
// far.
bool parse_digits(std::string_view text, size_t at, size_t n, int& out) {
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

DosDateTime clock_now() {
  if (g_clock.is_virtual) return from_millis(g_clock.virtual_millis);
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  DosDateTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.weekday = tm.tm_wday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  return t;
}

void clock_pause(int millis) {
  // The flush comes before the test of millis, so a pause of zero still brings the screen up to
  // date.
  console_sink().flush();
  if (millis <= 0) return;
  if (g_clock.is_virtual) {
    g_clock.virtual_millis += millis;
    return;
  }
  // 1500 ms is 1 s and 500000000 ns. nanosleep writes the unslept rest back into left, so a signal
  // does not restart the full wait.
  struct timespec left{millis / 1000, (millis % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    // A signal that asks for the end is acted on at the next key read; finish the pause.
  }
}

void clock_set_virtual(const DosDateTime& start) {
  g_clock.is_virtual = true;
  g_clock.virtual_millis = to_millis(start);
}

// A fresh state also drops the virtual time reached so far.
void clock_set_real() { g_clock = ClockState{}; }

bool clock_is_virtual() { return g_clock.is_virtual; }

// A negative step is ignored: virtual time does not run backwards through this call.
void clock_advance(int millis) {
  if (g_clock.is_virtual && millis > 0) g_clock.virtual_millis += millis;
}

bool parse_clock_setting(std::string_view text, DosDateTime& out) {
  // YYYY-MM-DDTHH:MM:SS
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
      text[13] != ':' || text[16] != ':')
    return false;
  int y, mo, d, h, mi, s;
  if (!parse_digits(text, 0, 4, y) || !parse_digits(text, 5, 2, mo) ||
      !parse_digits(text, 8, 2, d) || !parse_digits(text, 11, 2, h) ||
      !parse_digits(text, 14, 2, mi) || !parse_digits(text, 17, 2, s))
    return false;
  // The month is tested before days_in_month uses it as an index; this order must stay.
  // parse_digits accepts no sign, so the hour, minute and second need no lower bound.
  if (y < 1980 || y > 2107 || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 ||
      s > 59)
    return false;
  DosDateTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.hundredths = 0;
  t.weekday = from_millis(to_millis(t)).weekday;
  // The result is written only on success, so a refused setting leaves the caller's value alone.
  out = t;
  return true;
}

bool clock_start_from_environment(bool headless) {
  const char* setting = std::getenv("DBSUITE_CLOCK");
  // An empty variable counts as unset. A set one outranks the headless default, and gives a
  // virtual clock on a terminal too.
  if (setting != nullptr && *setting != 0) {
    DosDateTime start;
    if (!parse_clock_setting(setting, start)) return false;
    clock_set_virtual(start);
    return true;
  }
  if (headless) {
    DosDateTime start;
    parse_clock_setting("2026-01-05T09:07:00", start);
    clock_set_virtual(start);
  } else {
    clock_set_real();
  }
  return true;
}

// The steady clock keeps timeouts right when the host's time is changed. The two clocks have
// different origins, so compare only values taken from the same one; under the virtual clock a
// timeout passes only as pauses or advances move it.
int64_t clock_millis() {
  if (g_clock.is_virtual) return g_clock.virtual_millis;
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace plat
