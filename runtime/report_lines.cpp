/*
 * Turns the item texts of a report run into printed output. print_sections picks the items of a
 * section, print_item unpacks the line, column and value of each, goto_line and blanks bring the
 * position there, and report_print writes the text. Position, page number and last section live in
 * the shared run state, so code that prints newlines directly has to set the counts itself. Items
 * must stand in ascending section order, because the walks stop at the first later section. A
 * depth counter keeps a page header from starting another one.
 */
#include "runtime/report_lines.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "program/print_route.h"
#include "runtime/report_state.h"
#include "runtime/report_value.h"
#include "sysfiles/call_block.h"
#include "terminal/screen.h"

namespace dbrun {

namespace {

constexpr int kNotReadyWaits = 10;

// Depth of page-header printing: a page header is never started from inside itself.
int g_in_header = 0;

// Reads `count` decimal fields of the given widths from `text` at `pos` (blanks ignored, a
// leading '-' negates, anything else ends a field's digits).
void read_numbers(const std::string& text, size_t pos, const int* widths, int* out, int count) {
  // The position moves on by the full width whatever the characters are, so the next field stays
  // aligned; places past the end of the text read as blanks. Blanks before the number are skipped,
  // but one after a non-zero value ends it: " -1" gives -1 and "1 2" gives 1.
  for (int i = 0; i < count; ++i) {
    int value = 0;
    bool negative = false, digits = true;
    for (int k = 0; k < widths[i]; ++k, ++pos) {
      const char c = pos < text.size() ? text[pos] : ' ';
      if (c >= '0' && c <= '9' && digits) {
        value = value * 10 + (c - '0');
      } else if (c == '-' && value == 0) {
        negative = true;
      } else if (c != ' ' || value != 0) {
        digits = false;
      }
    }
    out[i] = negative ? -value : value;
  }
}

std::string format_of(const std::string& item, size_t from) {
  return from < item.size() ? item.substr(from) : std::string();
}

std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

std::string date_text() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2s/%2s/%2s", dbs::cb_month().c_str(), dbs::cb_day().c_str(),
                dbs::cb_year().c_str());
  return buf;
}

void rule(int line, int dashes) {
  goto_line(line);
  std::string text(static_cast<size_t>(dashes) + 1, '-');
  text[0] = ' ';
  report_print(text);
}

void heading(bool wide) {
  ReportRun& r = report_run();
  new_page();
  const std::string month = dbs::cb_month(), day = dbs::cb_day(), year = dbs::cb_year();
  const std::string prefix = dbs::cb_prefix(), block = dbs::cb_block_id();
  char buf[512];
  if (!wide) {
    std::snprintf(buf, sizeof buf, "\n\n\n%7s/%s/%s%47s%19s\n", month.c_str(), day.c_str(),
                  year.c_str(), r.title, r.start_time.c_str());
    report_print(buf);
    std::snprintf(buf, sizeof buf, "%8s-%s%59s%4d\n\n ", prefix.c_str(), block.c_str(), "PAGE",
                  r.page_number);
    report_print(buf);
    report_print(repeat('-', 78));
  } else {
    std::snprintf(buf, sizeof buf, "\n\n\n%7s/%s/%s%73s", month.c_str(), day.c_str(),
                  year.c_str(), r.title);
    report_print(buf);
    std::snprintf(buf, sizeof buf, "%43s\n", r.start_time.c_str());
    report_print(buf);
    std::snprintf(buf, sizeof buf, "%8s-%s", prefix.c_str(), block.c_str());
    report_print(buf);
    std::snprintf(buf, sizeof buf, "%109s%4d\n\n ", "PAGE", r.page_number);
    report_print(buf);
    report_print(repeat('-', 131));
  }
  r.current_line = 6;
  r.current_column = 1;
}

void print_page_header() {
  // Raised so that goto_line calls made by the header's own items cannot start another header on a
  // full page.
  ++g_in_header;
  print_sections("1");
  --g_in_header;
}

// Prints one item of section `section`.
void print_item(std::string& item, char section) {
  ReportRun& r = report_run();
  const char kind = item.empty() ? ' ' : item[0];
  int line = 0, column = 1;
  bool has_value = false;
  std::string value, format;
  switch (kind) {
    case 'V':
    case 'O': {
      // In this layout the line is at offset 2, the column at 4, the field number at 7 and the
      // print format from 10.
      static const int w[] = {2, 3, 3};
      int n[3];
      read_numbers(item, 2, w, n, 3);
      line = n[0];
      column = n[1];
      value = report_field_text(n[2]);
      format = format_of(item, 10);
      has_value = true;
      break;
    }
    case 'P': {
      static const int w[] = {2, 3};
      int n[2];
      read_numbers(item, 2, w, n, 2);
      line = n[0];
      column = n[1];
      value = format_of(item, 7);
      has_value = true;
      break;
    }
    case 'T': {
      // A total has its three-character field number at offset 2, which is skipped here: the line
      // starts at 5, the column at 7, the level at 10, the slot at 11 and the format at 12.
      static const int w[] = {2, 3, 1, 1};
      int n[4];
      read_numbers(item, 5, w, n, 4);
      line = n[0];
      column = n[1];
      const int level = n[2], slot = n[3];
      const double total = level >= 1 && level <= kReportLevels && slot >= 1 &&
                                   slot <= kReportSlots
                               ? r.totals[level - 1][slot - 1]
                               : 0.0;
      format = format_of(item, 12);
      char buf[400];
      // With a print format the plain %f text is only an intermediate that format_value shapes
      // below; without one, two decimals are printed in 15 places.
      std::snprintf(buf, sizeof buf, format.empty() ? "%15.2f" : "%f", total);
      value = buf;
      has_value = true;
      break;
    }
    case 'S': {
      static const int w[] = {2, 3, 3};
      int n[3];
      read_numbers(item, 2, w, n, 3);
      line = n[0];
      column = n[1];
      format = format_of(item, 10);
      char buf[64];
      switch (n[2]) {
        case 1:
          rule(line, 78);
          r.current_column = 79;
          break;
        case 2:
          value = date_text();
          has_value = true;
          break;
        case 3:
          value = r.title;
          has_value = true;
          break;
        case 4:
          value = r.start_time;
          has_value = true;
          break;
        case 5:
          value = dbs::cb_prefix() + "-" + dbs::cb_block_id();
          has_value = true;
          break;
        case 6:
          std::snprintf(buf, sizeof buf, "PAGE %4d", r.page_number);
          value = buf;
          has_value = true;
          break;
        case 7:
          new_page();
          r.current_column = 1;
          break;
        case 8:
          rule(line, 131);
          r.current_column = 132;
          break;
        case 9:
          heading(false);
          break;
        case 10:
          heading(true);
          break;
        case 11:
          ++r.current_line;
          report_print("\n");
          r.current_column = 1;
          break;
        case 12:
          // Skipped when the item printed just before was already of the header section, and while
          // the report is ending.
          if (r.last_section != '1' && r.report_ending != 'Y') print_page_header();
          break;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
  if (has_value) {
    // Moves go forward only: at column 5 an item for column 12 gets 7 blanks, while one whose
    // column is already passed follows directly on the text before it.
    if (goto_line(line)) r.current_column = 1;
    if (r.current_column < column) {
      report_print(repeat(' ', column - r.current_column));
      r.current_column = column;
    }
    if (!format.empty()) value = format_value(value, format);
    report_print(value);
    r.current_column += static_cast<int>(value.size());
  }
  r.last_section = section;
}

}  // namespace

void print_sections(std::string digits) {
  ReportRun& r = report_run();
  if (r.current_line == -1) {
    // The count must leave -1 before the header is printed, since print_page_header calls this
    // function again and would otherwise recurse without end.
    r.current_line = 0;
    print_page_header();
    // Page-header fields marked X print on the first page only.
    for (std::string& item : r.items) {
      if (item.size() < 2 || item[1] != '1') break;
      const bool field = item[0] == 'V' || item[0] == 'O';
      if (field && format_of(item, 10).find('X') != std::string::npos) {
        // Kind X matches no case in print_item, so the field prints nothing for the rest of the
        // run.
        item[0] = 'X';
      }
    }
  }
  bool page_checked = false;
  while (!digits.empty()) {
    if (!page_checked && digits[0] == '2' && r.current_line + r.detail_lines > r.page_length) {
      // The last digit is taken first, so the appended 1 prints the header ahead of the details.
      // With a page length of 60, 3 detail lines and the count at 58, the sum 61 is past the page
      // and "2" becomes "21".
      digits += '1';
      r.current_line = 1;
      page_checked = true;
    }
    const char c = digits.back();
    digits.pop_back();
    if (c == '1') ++g_in_header;
    for (std::string& item : r.items) {
      if (item.size() < 2) continue;
      if (item[1] < c) continue;
      if (item[1] > c) break;
      print_item(item, c);
    }
    if (c == '1') --g_in_header;
  }
}

bool goto_line(int line) {
  ReportRun& r = report_run();
  if (line != 0 && r.current_line >= r.page_length && g_in_header == 0) print_page_header();
  if (line == 99) {
    ++r.current_line;
    report_print("\n");
    return true;
  }
  if (line == 0) return false;
  bool moved = false;
  while (r.current_line < line) {
    ++r.current_line;
    report_print("\n");
    moved = true;
  }
  return moved;
}

void new_page() {
  ReportRun& r = report_run();
  if (r.destination == dbs::kDestScreen) {
    report_print(repeat('\n', 10));
  } else {
    report_print("\f");
    // The form feed has to be sent on before the device is polled. After the last wait printing
    // goes on even if the device is still not ready.
    report_flush();
    for (int i = 0; i < kNotReadyWaits && dbs::device_ready(r.destination) != 0; ++i) {
      dbs::screen_control(0, 0, 0, dbs::kOpPause);
    }
  }
  ++r.page_number;
  r.current_line = 1;
  if (r.destination != dbs::kDestScreen && r.destination != dbs::kDestSerial) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%4d", r.page_number);
    // Lands just right of the word "Page" that report_banner puts at column 71.
    dbs::show_text(24, 76, buf);
  }
}

}  // namespace dbrun
