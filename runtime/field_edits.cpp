#include "runtime/field_edits.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "sysfiles/call_block.h"
#include "storage/ixfile.h"
#include "platform/text.h"

namespace dbs {

namespace {


// Month lengths of the month-and-day edit; February always has 29 days.
constexpr int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

void set_message(EditOutcome& out, const char* code, std::string argument = std::string()) {
  std::memcpy(out.code, code, 4);
  out.code[4] = '\0';
  out.argument = std::move(argument);
}

// Characters of the field's text: its width, or fewer when a NUL comes first.
int text_length(const FieldDesc& f) {
  const void* nul = std::memchr(f.buffer, '\0', f.length);
  return nul ? static_cast<int>(static_cast<const char*>(nul) - f.buffer) : f.length;
}

using plat::is_blank_text;
using plat::trimmed_length;

// Field text := text, cut to the width or blank-padded to it, NUL at the width.
void store(FieldDesc& f, std::string_view text) {
  size_t n = text.size() < f.length ? text.size() : f.length;
  std::memcpy(f.buffer, text.data(), n);
  std::memset(f.buffer + n, ' ', f.length - n);
  f.buffer[f.length] = '\0';
}

std::string formatted(const char* format, long a, long b = 0, long c = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

long clamp_long(long v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return v;
}

// The integer value of a text read the way "%d" reads it (leading blanks, sign, digits).
long integer_value(const char* p) { return clamp_long(std::strtol(p, nullptr, 10)); }

// "%d %d": a first number and an optional second one; with the second the value is
// first * 100 + second. False when there is no first number, or a part is negative or the
// second has more than two digits (such a text cannot be a two-digit pair).
bool pair_value(const char* p, long& value) {
  char* end = nullptr;
  long first = clamp_long(std::strtol(p, &end, 10));
  if (end == p) return false;
  const char* rest = end;
  long second = clamp_long(std::strtol(rest, &end, 10));
  if (end == rest) {
    value = first;
    return first >= 0;
  }
  if (first < 0 || second < 0 || second > 99 || first > INT_MAX / 100) return false;
  value = first * 100 + second;
  return true;
}

bool all_digits(const char* p, int len) {
  for (int i = 0; i < len; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(p[i]))) return false;
  }
  return true;
}

// ---- the edits, one function each ----

void edit_time_of_day(FieldDesc& f, EditOutcome& out) {
  int len = text_length(f);
  if (is_blank_text(f.buffer, len)) {
    store(f, "   0");
    return;
  }
  bool ok = is_number_text(f.buffer, len);
  long v = integer_value(f.buffer);
  if (!ok || v < 0 || v > 2400 || v % 100 > 60) {
    set_message(out, "E008", "0 to 2400");
    return;
  }
  store(f, formatted("%4ld", v));
}

void edit_minutes(FieldDesc& f, EditOutcome& out) {
  bool ok = is_number_text(f.buffer, text_length(f));
  long v = integer_value(f.buffer);
  if (!ok || v < 0 || v > 60) set_message(out, "E008", "0 to 60");
}

// The period must not come before the open period of the call block (character order of
// the first four characters, which both hold as YYPP).
void edit_period(FieldDesc& f, EditOutcome& out) {
  int len = text_length(f);
  std::string old(f.buffer, len);
  char* blank = static_cast<char*>(std::memchr(f.buffer, ' ', len));
  if (blank != nullptr) *blank = '0';

  std::string open = cb_period();
  char open4[5];
  std::snprintf(open4, sizeof open4, "%-4.4s", open.c_str());
  char first4[5];
  std::snprintf(first4, sizeof first4, "%-4.4s", std::string(f.buffer, len).c_str());

  bool ok = is_number_text(f.buffer, len);
  long v = integer_value(f.buffer);
  long year = v / 100, period = v % 100;
  ok = ok && v >= 0 && year <= 99 && period >= 1 && period <= 13 &&
       std::memcmp(first4, open4, 4) >= 0;
  if (!ok) {
    std::memcpy(f.buffer, old.data(), old.size());
    char shown[5];
    std::snprintf(shown, sizeof shown, "%4.4s", open.c_str());
    set_message(out, "E032", is_blank_text(open4, 4) ? std::string("0001") : std::string(shown));
    return;
  }
  store(f, formatted("%4ld", v));
}

// The lookup runtime's period: a year and month YYMM (or "YY MM"), or a year alone as YY00.
void edit_year_month(FieldDesc& f, EditOutcome& out) {
  int len = text_length(f);
  long v = -1;
  bool ok = false;
  if (len >= 4 && f.buffer[len - 2] == '0' && f.buffer[len - 1] == '0') {
    if (all_digits(f.buffer, 2)) {
      long year = (f.buffer[0] - '0') * 10 + (f.buffer[1] - '0');
      ok = year >= 80;
      v = year * 100;
    }
  } else if (pair_value(f.buffer, v)) {
    long year = v / 100, month = v % 100;
    ok = year >= 80 && year <= 99 && month >= 1 && month <= 12;
  }
  if (!ok) {
    set_message(out, "E032");
    return;
  }
  store(f, formatted("%4ld", v));
}

void edit_month_day(FieldDesc& f, EditOutcome& out) {
  long v = 0;
  bool ok = pair_value(f.buffer, v);
  long month = v / 100, day = v % 100;
  ok = ok && month >= 1 && month <= 12 && day >= 1 && day <= kMonthDays[month - 1];
  if (!ok) {
    set_message(out, "E033");
    return;
  }
  store(f, formatted("%2ld%2ld", month, day));
}

// Shared end of both date edits: value as six digits, read as month, day, year unless
// `year_first_allowed` and the first pair is 80 or more (then year, month, day).
void finish_date(FieldDesc& f, long v, bool ok, bool year_first_allowed, EditOutcome& out) {
  long a = v / 10000, b = v / 100 % 100, c = v % 100;
  long year = c, month = a, day = b;
  if (year_first_allowed && a >= 80) {
    year = a;
    month = b;
    day = c;
  }
  ok = ok && v >= 0 && v <= 999999 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
  if (!ok) {
    set_message(out, "E010", std::string(f.buffer, text_length(f)));
    return;
  }
  store(f, formatted("%2ld%2ld%2ld", year, month, day));
}

// Date MMDDYY or YYMMDD. Blanks the user left inside the date (after its first character and
// before its last one) count as zeros.
void edit_date(FieldDesc& f, EditOutcome& out) {
  int end = trimmed_length(f.buffer, text_length(f));
  if (end == 0) return;
  std::string copy(f.buffer, end);
  for (int i = 1; i < end; ++i) {
    if (copy[i] == ' ') copy[i] = '0';
  }
  bool ok = (copy[0] == ' ' || std::isdigit(static_cast<unsigned char>(copy[0]))) &&
            all_digits(copy.data() + 1, end - 1);
  long v = ok ? std::strtol(copy.c_str(), nullptr, 10) : -1;
  finish_date(f, v, ok, true, out);
}

// The lookup runtime's date: MMDDYY only, the digits as typed.
void edit_date_mmddyy(FieldDesc& f, EditOutcome& out) {
  int len = text_length(f);
  if (is_blank_text(f.buffer, len)) return;
  int i = 0;
  while (i < len && f.buffer[i] == ' ') ++i;
  int start = i;
  while (i < len && std::isdigit(static_cast<unsigned char>(f.buffer[i]))) ++i;
  int digits = i - start;
  bool ok = digits > 0 && is_blank_text(f.buffer + i, len - i);
  long v = ok ? std::strtol(f.buffer, nullptr, 10) : -1;
  finish_date(f, v, ok, false, out);
}

int decimal_width(const FieldDesc& f, const EditSpec& e) {
  return e.width > 0 ? e.width : f.length;
}

void edit_decimal(FieldDesc& f, const EditSpec& e, bool blank_stays_blank, EditOutcome& out) {
  if (blank_stays_blank && is_blank_text(f.buffer, text_length(f))) return;
  std::string work;
  if (format_decimal(f.buffer, e.int_positions, decimal_width(f, e), work, out) != 0) return;
  store(f, work);
}

void edit_yes_no(const FieldDesc& f, EditOutcome& out) {
  if (f.buffer[0] != 'Y' && f.buffer[0] != 'N') set_message(out, "E007", "Y or N.");
}

void edit_letter_list(const FieldDesc& f, const EditSpec& e, EditOutcome& out) {
  char c = f.buffer[0];
  if (c != '\0' && std::strchr(e.text_param, c) != nullptr) return;
  std::string letters;
  for (const char* p = e.text_param; *p != '\0'; ++p) {
    if (p != e.text_param) letters += ", ";
    letters += *p;
  }
  set_message(out, "E007", letters);
}

// The field's whole text, trailing blanks included, must occur in the list. A text holding
// the list's separator '|' anywhere straddles two entries and is refused.
void edit_text_list(const FieldDesc& f, const EditSpec& e, EditOutcome& out) {
  std::string_view text(f.buffer, text_length(f));
  std::string_view list(e.text_param);
  bool ok = !text.empty() && text.find('|') == std::string_view::npos &&
            list.find(text) != std::string_view::npos;
  if (!ok) set_message(out, "E007", std::string(list));
}

void edit_range(FieldDesc& f, const EditSpec& e, EditOutcome& out) {
  std::string work;
  EditOutcome format_out;
  if (format_decimal(f.buffer, e.int_positions, decimal_width(f, e), work, format_out) != 0) {
    set_message(out, "E013", cb_user_name());
    return;
  }
  long low = e.pairs[0].target, high = e.pairs[0].offset;
  long v = integer_value(work.c_str());
  if (v < low || v > high) {
    set_message(out, "E008", formatted("%ld and %ld", low, high));
    return;
  }
  store(f, work);
}

bool is_numeric_lookup(int edit) { return edit == 639 || edit == 649; }
bool is_composite_lookup(int edit) { return edit == 646 || edit == 647 || edit == 649; }
bool has_copies(int edit) { return edit == 637 || edit == 639 || edit == 647 || edit == 649; }

void copy_pairs(Dictionary& d, const EditSpec& e, const char* raw, const EditRequest& request) {
  const int reclen = e.lookup->file.block_size - 2;
  const int last_field = static_cast<int>(d.fields.size()) - 2;  // before the terminator
  const bool adding = std::toupper(static_cast<unsigned char>(request.command)) == 'A';
  for (const CopyPair& pair : e.pairs) {
    if (pair.target <= 0 || pair.target > last_field) continue;
    FieldDesc& target = d.fields[pair.target];
    if (target.length == 0 || target.buffer == nullptr) continue;
    char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(target.kind)));
    if (!request.lookup_variant && !adding && kind == 'D') continue;
    // Only the part of the record that was read is copied; a target reaching past it is
    // blank-filled rather than given stale buffer bytes.
    int available = pair.offset < reclen ? reclen - pair.offset : 0;
    int n = target.length < available ? target.length : available;
    store(target, std::string_view(raw + (n > 0 ? pair.offset : 0), n));
  }
}

void edit_lookup(Dictionary& d, FieldDesc& f, const EditSpec& e, const EditRequest& request,
                 EditOutcome& out) {
  if (is_numeric_lookup(e.edit) && !is_blank_text(f.buffer, text_length(f))) {
    std::string work;
    if (format_decimal(f.buffer, e.int_positions, decimal_width(f, e), work, out) != 0) return;
    store(f, work);
  }
  if (e.lookup == nullptr) {
    set_message(out, "E026");
    return;
  }
  std::string key = is_composite_lookup(e.edit) ? build_lookup_key(e.text_param)
                                                : std::string(f.buffer, text_length(f));
  const char* raw = nullptr;
  if (read_raw_by_key(*e.lookup, raw, key.c_str()) != 0) {
    set_message(out, "E026", std::string(e.lookup->code, strnlen(e.lookup->code, 4)));
    return;
  }
  if (has_copies(e.edit)) copy_pairs(d, e, raw, request);
}

}  // namespace

bool is_number_text(char* text, int len) {
  const void* nul = std::memchr(text, '\0', len);
  int n = nul ? static_cast<int>(static_cast<const char*>(nul) - text) : len;
  int i = 0;
  while (i < n && text[i] == ' ') ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '+') text[i] = ' ';
    ++i;
  }
  int digits = 0, dots = 0;
  for (; i < n && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'); ++i) {
    if (text[i] == '.') {
      if (++dots > 1) return false;
    } else {
      ++digits;
    }
  }
  while (i < n && text[i] == ' ') ++i;
  return i == n && digits > 0;
}

int format_decimal(char* text, int positions, int width, std::string& work,
                   EditOutcome& outcome) {
  int len = static_cast<int>(std::strlen(text));
  int end = trimmed_length(text, len);
  bool negative = false;
  std::string whole, fraction;
  if (!is_blank_text(text, end)) {
    if (!is_number_text(text, len)) {
      set_message(outcome, "E013", cb_user_name());
      return -1;
    }
    int i = 0;
    while (i < end && text[i] == ' ') ++i;
    if (text[i] == '-') {
      negative = true;
      ++i;
    }
    while (i < end && std::isdigit(static_cast<unsigned char>(text[i]))) whole += text[i++];
    if (i < end && text[i] == '.') {
      ++i;
      while (i < end && std::isdigit(static_cast<unsigned char>(text[i]))) fraction += text[i++];
    }
  }

  int decimals = width - positions;
  if (width < positions) ++decimals;
  if (decimals < 0) decimals = 0;

  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  size_t lead = whole.find_first_not_of('0');
  whole = lead == std::string::npos ? "0" : whole.substr(lead);
  if (static_cast<int>(fraction.size()) > decimals) {
    set_message(outcome, "E027");
    return -1;
  }
  bool zero = whole == "0" && fraction.empty();
  std::string number = (negative && !zero) ? "-" : "";
  number += whole;
  if (decimals > 0) {
    fraction.resize(decimals, '0');
    number += '.';
    number += fraction;
  }
  if (static_cast<int>(number.size()) > width) {
    set_message(outcome, "E027");
    return -1;
  }
  work.assign(width - number.size(), ' ');
  work += number;
  return 0;
}

int read_raw_by_key(LookupFile& lookup, const char*& result, const char* key) {
  return read_raw_by_key(lookup.file, key, result) == 0 ? 0 : 1;
}

EditOutcome apply_edit(const EditRequest& request) {
  EditOutcome out;
  Dictionary& d = dictionary();
  const int k = request.field;
  if (k < 1 || k + 1 >= static_cast<int>(d.fields.size()) ||
      k >= static_cast<int>(d.edits.size())) {
    return out;
  }
  FieldDesc& f = d.fields[k];
  const EditSpec& e = d.edits[k];
  if (f.length == 0 || f.buffer == nullptr) return out;

  switch (e.edit) {
    case 234: edit_time_of_day(f, out); break;
    case 235: edit_minutes(f, out); break;
    case 236:
      if (request.lookup_variant) {
        edit_year_month(f, out);
      } else {
        edit_period(f, out);
      }
      break;
    case 237: edit_month_day(f, out); break;
    case 238:
      if (request.lookup_variant) {
        edit_date_mmddyy(f, out);
      } else {
        edit_date(f, out);
      }
      break;
    case 240: edit_decimal(f, e, false, out); break;
    case 241:
      if (!request.lookup_variant) edit_decimal(f, e, true, out);
      break;
    case 255: edit_yes_no(f, out); break;
    case 601:
    case 603: edit_letter_list(f, e, out); break;
    case 602: edit_range(f, e, out); break;
    case 638: edit_text_list(f, e, out); break;
    case 636:
    case 637:
    case 639:
    case 646:
    case 647:
    case 649: edit_lookup(d, f, e, request, out); break;
    default: break;
  }
  return out;
}

}  // namespace dbs
