/*
 * Turns a stored value into the text a report prints. format_value() searches the format for its
 * letters and applies them in a fixed order, whatever their order in the format. It keeps two
 * strings: value, which the tests and conversions read, and result, which each step may replace.
 */
#include "runtime/report_value.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace dbrun {

namespace {

bool has(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// A leading unsigned decimal number of `text` at `pos`; -1 when there is none.
int leading_number(std::string_view text, size_t& pos) {
  // Without a digit pos stays where it is, so the caller can tell a missing number from 0.
  if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) return -1;
  int n = 0;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    // Stops growing at four digits, which rules out overflow; the remaining digits are still
    // consumed: "12345" gives 1234 with pos behind the 5.
    if (n < 1000) n = n * 10 + (text[pos] - '0');
    ++pos;
  }
  return n;
}

// Inserts a comma before every third digit left of the decimal point, each taking one of the
// leading blanks; when none is left the first w characters become ">".
void insert_separators(std::string& r, int w) {
  // With w = 6, "  1234.50" becomes " 1,234.50": the third digit from the point has another digit
  // before it, so a comma goes in and a leading blank goes out. With w = 4, "1234.50" has no blank
  // to give and becomes ">>>>.50".
  size_t q = r.find('.');
  if (q == std::string::npos) q = r.size();
  for (int k = 1; k < w; ++k) {
    if (q <= static_cast<size_t>(k)) break;
    const size_t at = q - k;
    if (!std::isdigit(static_cast<unsigned char>(r[at - 1]))) break;
    if (k % 3 != 0) continue;
    if (r[0] != ' ') {
      for (size_t i = 0; i < static_cast<size_t>(w) && i < r.size(); ++i) r[i] = '>';
      break;
    }
    r.erase(0, 1);
    r.insert(at - 1, 1, ',');
    // The digits still to come have moved one place left, so the counting base moves with them.
    --q;
  }
}

std::string date_text(const std::string& v, char layout) {
  char buf[64];
  const char* p = v.c_str();
  const size_t n = v.size();
  // A value too short for a part points at its end, so that part prints empty.
  const char* at2 = n > 2 ? p + 2 : p + n;
  const char* at4 = n > 4 ? p + 4 : p + n;
  if (layout == '1' || layout == '3') {
    std::snprintf(buf, sizeof buf, "%.2s/%.2s/%.40s", p, at2, at4);
  } else {
    std::snprintf(buf, sizeof buf, "%.2s/%.40s/%.2s", at2, at4, p);
  }
  std::string r = buf;
  // Blank-padded parts get their zero: "24 3 7" in layout 1 gives "24/ 3/ 7", then "24/03/07".
  for (size_t pos : {size_t{3}, size_t{6}}) {
    if (pos < r.size() && r[pos] == ' ') r[pos] = '0';
  }
  if (layout == '3' || layout == '4') {
    for (size_t pos : {size_t{2}, size_t{5}}) {
      if (pos < r.size()) r[pos] = '-';
    }
  }
  return r;
}

}  // namespace

std::string format_value(std::string_view value_in, std::string_view format) {
  std::string value(value_in);
  if (has(format, "T")) {
    while (!value.empty() && value.back() == ' ') value.pop_back();
  }
  std::string result = value;

  const size_t f = format.find("F(");
  if (f != std::string_view::npos) {
    const std::string_view after = format.substr(f + 2);
    size_t pos = 0;
    int w = leading_number(after, pos);
    int d = 0;
    if (w >= 0 && pos < after.size() && after[pos] == '.') {
      ++pos;
      d = leading_number(after, pos);
      if (d < 0) d = 0;
    }
    const bool point = has(after, ".");
    char buf[1200];
    if (w >= 0 && d > 0) {
      std::snprintf(buf, sizeof buf, "%*.*f", w + d + 1, d, std::atof(value.c_str()));
      result = buf;
    } else if (w > 0 && point) {
      std::snprintf(buf, sizeof buf, "%*ld", w, std::atol(value.c_str()));
      result = buf;
    } else if (w > 0) {
      std::snprintf(buf, sizeof buf, "%-*.*s", w, w, value.c_str());
      result = buf;
    }
    if (w > 0 && point && has(after, ",)")) insert_separators(result, w);
  }

  if (has(format, "B") && std::atof(value.c_str()) == 0.0) {
    // Blanking value as well makes the date step below skip it, so "000000" under B and D(1 prints
    // blanks, not 00/00/00.
    value.assign(value.size(), ' ');
    result.assign(result.size(), ' ');
  }

  const size_t dp = format.find("D(");
  if (dp != std::string_view::npos && value.find_first_not_of(' ') != std::string::npos &&
      value.substr(0, 6).find_first_not_of(' ') != std::string::npos) {
    const char layout = dp + 2 < format.size() ? format[dp + 2] : ' ';
    if (layout >= '1' && layout <= '4') result = date_text(value, layout);
  }
  return result;
}

}  // namespace dbrun
