// bench_support: the figures every benchmark of bench/ reports the same way. The machine's
// load, a process's memory, the median of repetitions and numbers printed with thousands
// separators, so that tables of different benchmarks read alike and compare.
//
// Header-only: each benchmark is one program of its own and links nothing but its engines.
#pragma once

#include <errno.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// Ends the benchmark at once with its name and `what` on stderr, exit code 2: a figure that
// cannot be taken as intended is no figure.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::_Exit(2);
}

// The machine's load averages (1, 5 and 15 minutes), for judging figures taken on a shared
// machine; empty where /proc has none.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(in >> one >> five >> fifteen)) return "";
  return one + " " + five + " " + fifteen;
}

// The process's private memory (anonymous pages: heap, stacks, private maps), KiB, as
// /proc/self/status has it now; 0 where it has none. Unlike maxrss it leaves out the pages
// of mapped files, which belong to the page cache.
inline long anonymous_kb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
  }
  return 0;
}

// The process's peak resident size so far, KiB (mapped file pages included).
inline long maxrss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The median of the samples; 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// x rounded to a whole number, with a comma between each group of three digits.
inline std::string with_commas(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", x);
  const char* digits = buf[0] == '-' ? buf + 1 : buf;
  std::string s(buf, size_t(digits - buf));
  const size_t len = std::strlen(digits);
  for (size_t i = 0; i < len; ++i) {
    if (i > 0 && (len - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s;
}

// The comma-separated items of a command-line value.
inline std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

}  // namespace bench
