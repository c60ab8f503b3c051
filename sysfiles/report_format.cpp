/*
 * Converts a report between its stored records, whose lines are partly relative to the item
 * before, and a ReportLayout with absolute lines. read_report_format collects the header and the
 * records after it, and decode_report_format turns them into a layout. write_report_format goes
 * the other way: it reads what is stored, has encode_report_format check, sort and number the
 * layout, and only then rewrites, adds and deletes records. Sequence numbers must rise with the
 * sections, since records are read back in key order and decoding skips an item whose section
 * falls back.
 */
#include "sysfiles/report_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "platform/text.h"

namespace dbs {

namespace {

template <size_t N>
void blank(char (&field)[N]) {
  std::memset(field, ' ', N - 1);
  field[N - 1] = '\0';
}

template <size_t N>
void set_text(char (&field)[N], std::string_view text) {
  for (size_t k = 0; k < N - 1; ++k) field[k] = k < text.size() ? text[k] : ' ';
  field[N - 1] = '\0';
}

// Right-aligned, blank filled. Callers have checked that the value fits.
template <size_t N>
void set_number(char (&field)[N], int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%*d", static_cast<int>(N - 1), value);
  size_t len = std::strlen(buf);
  // Keeps the last N - 1 characters, so a value too wide would lose its leading digits: 1234 in a
  // three-character field becomes 234. The width given to snprintf makes the text at least N - 1
  // long, so the subtraction cannot go below zero.
  std::memcpy(field, buf + (len - (N - 1)), N - 1);
  field[N - 1] = '\0';
}

template <size_t N>
std::string_view view(const char (&field)[N]) {
  return std::string_view(field, N - 1);
}

template <size_t N>
int number(const char (&field)[N], int fallback = 0) {
  return rf_number(view(field), fallback);
}

void set_identity(ReportFormatRecord& rec, std::string_view block_id, std::string_view name,
                  int sequence, char kind) {
  set_text(rec.block_id, block_id);
  set_text(rec.name, name);
  set_number(rec.sequence, sequence);
  rec.kind[0] = kind;
  std::string key = report_format_key(block_id, name, sequence);
  std::memcpy(rec.key, key.data(), kReportFormatKeyLength);
  rec.key[kReportFormatKeyLength] = '\0';
}

// An item on its way to the store: the layout item and its stored line.
struct Encoded {
  ReportItem item;
  int stored_line = 0;
};

// Section of a skipped layout line between two items, by the header's line counts, kept
// between the sections of the items around it so that sequence order stays section order.
int section_of_gap(const ReportLayout& layout, int line, int before, int after) {
  int s;
  if (line <= layout.header_lines) {
    s = kRfSectionPageHeader;
  } else if (line <= layout.header_lines + layout.detail_lines) {
    s = kRfSectionDetail;
  } else {
    s = after;
  }
  // std::clamp needs a lower bound no higher than its upper one. That holds because items arrive
  // sorted by section and check_item refuses sections before the page header. A before of 0 means
  // no item yet and is raised to 1.
  return std::clamp(s, std::max(before, 1), after);
}

std::string item_name(const ReportItem& item) {
  return std::string("item ") + item.kind + " at line " + std::to_string(item.line) +
         ", column " + std::to_string(item.column);
}

// Stops at the first fault and describes it in error. Later steps rely on these ranges:
// item_record stores the section as one digit, and set_number cuts what does not fit.
bool check_item(const ReportItem& it, std::string& error) {
  // B and R are refused too, since those records are built from the layout's breaks and header
  // values. strchr also matches the terminating NUL, hence the separate test for it.
  if (std::strchr("PVOST", it.kind) == nullptr || it.kind == '\0') {
    error = std::string("an item of unknown kind '") + it.kind + "'";
    return false;
  }
  const int last_section = kRfSectionFirstLevel + kRfMaxLevels - 1;
  if (it.section < kRfSectionPageHeader || it.section > last_section) {
    error = item_name(it) + " is in section " + std::to_string(it.section) +
            "; sections are 1 to " + std::to_string(last_section);
    return false;
  }
  if (it.line < 1 || it.line > kRfLineNext) {
    error = item_name(it) + ": layout lines are 1 to 99";
    return false;
  }
  if (it.column < 1 || it.column > kRfMaxColumn) {
    error = item_name(it) + ": columns are 1 to 999";
    return false;
  }
  size_t max_text = kRfTextWidth;
  switch (it.kind) {
    case 'V':
    case 'O':
      if (it.number < 1 || it.number > kRfMaxFieldNumber) {
        error = item_name(it) + " names field " + std::to_string(it.number) +
                "; fields are numbered 1 to 998";
        return false;
      }
      max_text = kRfMaxFieldFormat;
      break;
    case 'T':
      if (it.section < kRfSectionFirstLevel) {
        error = item_name(it) + ": totals belong to break levels";
        return false;
      }
      if (it.number < kRfSubBreakTotal || it.number > kRfMaxFieldNumber) {
        error = item_name(it) + " totals field " + std::to_string(it.number);
        return false;
      }
      if (it.slot < 1 || it.slot > kRfMaxSlots) {
        error = item_name(it) + " has total slot " + std::to_string(it.slot) +
                "; slots are 1 to 5";
        return false;
      }
      max_text = kRfMaxTotalFormat;
      break;
    case 'S':
      if (it.number < 1 || it.number > kRfMaxSpecial) {
        error = item_name(it) + " has special display type " + std::to_string(it.number);
        return false;
      }
      max_text = 0;
      break;
    default:
      break;
  }
  if (it.text.size() > max_text) {
    error = item_name(it) + " has a text of " + std::to_string(it.text.size()) +
            " characters, at most " + std::to_string(max_text) + " fit";
    return false;
  }
  return true;
}

// Fills the record of one item (kind, section, sequence, line and what the kind uses).
ReportFormatRecord item_record(const ReportLayout& layout, const Encoded& e, int sequence) {
  const ReportItem& it = e.item;
  ReportFormatRecord rec;
  report_format_clear(rec);
  set_identity(rec, layout.block_id, layout.name, sequence, it.kind);
  rec.section[0] = static_cast<char>('0' + it.section);
  set_number(rec.line, e.stored_line);
  set_number(rec.column, it.column);
  switch (it.kind) {
    case 'P':
      set_text(rec.text, it.text);
      break;
    case 'V':
    case 'O':
      set_number(rec.number, it.number);
      set_text(rec.text, it.text);
      break;
    case 'S':
      set_number(rec.number, it.number);
      break;
    case 'T':
      set_number(rec.number, it.number);
      // form_slot is shared: in a T record it holds the total slot, in the header the form size.
      // The level is the section less 2, so section 3 is stored as level 1.
      set_number(rec.form_slot, it.slot);
      set_number(rec.level, it.section - 2);
      set_text(rec.text, it.text);
      break;
    default:
      break;
  }
  return rec;
}

// Section, line and column stay blank, which is why decode_report_format handles B records before
// it looks at the section.
ReportFormatRecord break_record(const ReportLayout& layout, int level, int field,
                                int sequence) {
  ReportFormatRecord rec;
  report_format_clear(rec);
  set_identity(rec, layout.block_id, layout.name, sequence, 'B');
  set_number(rec.number, field);
  set_number(rec.level, level);
  return rec;
}

// Encodes the lines of the sorted items, inserting empty-line specials.
bool encode_lines(const ReportLayout& layout, const std::vector<ReportItem>& items,
                  std::vector<Encoded>& out, std::string& error) {
  int prev_line = 0;
  int prev_section = 0;
  int before_level = 0;          // line of the last item before the current break level
  int fixed_row = kRfStartNext;  // the current level's starting row
  for (size_t i = 0; i < items.size(); ++i) {
    const ReportItem& it = items[i];
    const bool new_section = it.section != prev_section;
    if (new_section) {
      // Two sections cannot share a layout line, because decoding starts a new section below
      // everything before it.
      if (it.line <= prev_line) {
        error = item_name(it) + " stands above the end of the section before it";
        return false;
      }
      fixed_row = kRfStartNext;
      if (it.section >= kRfSectionFirstLevel) {
        before_level = prev_line;
        const int level = it.section - kRfSectionFirstLevel;
        fixed_row = it.kind == 'S' && it.number == kRfSpecialCopyHeader
                        ? 1
                        : layout.starting_row[level];
        if (fixed_row != kRfStartNext && (fixed_row < 1 || fixed_row > kRfMaxStoredLine)) {
          error = "the starting row " + std::to_string(fixed_row) + " of break level " +
                  std::to_string(level + 1) + " is outside 1 to 98";
          return false;
        }
      }
    }
    int stored;
    if (it.line == prev_line) {
      stored = kRfLineSame;
    } else if (it.line == prev_line + 1 && !(new_section && fixed_row != kRfStartNext)) {
      // The first item of a level with a fixed row does not come here, even directly below the
      // item before it: its record has to carry the starting row.
      stored = kRfLineNext;
    } else if (fixed_row != kRfStartNext) {
      stored = fixed_row + (it.line - before_level - 1);
    } else if (it.section == kRfSectionPageHeader) {
      // Page-header lines are stored as they are, so gaps there need no filler records.
      stored = it.line;
    } else {
      for (int gap = prev_line + 1; gap < it.line; ++gap) {
        ReportItem empty;
        empty.kind = 'S';
        empty.section = section_of_gap(layout, gap, prev_section, it.section);
        empty.line = gap;
        empty.column = 1;
        empty.number = kRfSpecialEmptyLine;
        out.push_back(Encoded{empty, kRfLineNext});
      }
      stored = kRfLineNext;
    }
    if (stored > kRfMaxStoredLine && stored != kRfLineNext) {
      error = item_name(it) + " would be stored as line " + std::to_string(stored) +
              "; stored lines end at 98";
      return false;
    }
    // With starting row 95, an item four lines below the level's first line computes to 95 + 4 =
    // 99, which decoding would read as the next line. An item directly below its predecessor gets
    // that code on purpose and passes.
    if (stored == kRfLineNext && fixed_row != kRfStartNext && it.line != prev_line + 1) {
      error = item_name(it) + " would be stored as line 99, the code of the next line";
      return false;
    }
    out.push_back(Encoded{it, stored});
    prev_line = it.line;
    prev_section = it.section;
  }
  return true;
}

}  // namespace

// Skips leading blanks and trailing blanks or NULs, then accepts an optional minus and digits
// only. A blank field, a lone minus or a text like "1 2" gives the fallback.
int rf_number(std::string_view text, int fallback) {
  size_t p = 0;
  while (p < text.size() && text[p] == ' ') ++p;
  size_t end = text.size();
  while (end > p && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  if (p == end) return fallback;
  bool negative = false;
  if (text[p] == '-') {
    negative = true;
    ++p;
  }
  if (p == end) return fallback;
  int value = 0;
  for (; p < end; ++p) {
    if (text[p] < '0' || text[p] > '9') return fallback;
    value = value * 10 + (text[p] - '0');
    // Checked after each digit, so value is at most 1000000 before the next multiplication and the
    // int cannot overflow.
    if (value > 1000000) return fallback;
  }
  return negative ? -value : value;
}

std::string report_format_key(std::string_view block_id, std::string_view name, int sequence) {
  char buf[32];
  // Block AB, name LIST and sequence 5 give "AB  LIST    5", which is 4 + 6 + 3 characters.
  // Filling the number with blanks on the left makes 5 sort before 10, so key order follows the
  // sequence. The views are copied because a string_view need not end in a NUL.
  std::snprintf(buf, sizeof buf, "%-4.4s%-6.6s%3d", std::string(block_id).c_str(),
                std::string(name).c_str(), sequence);
  return std::string(buf, kReportFormatKeyLength);
}

void report_format_clear(ReportFormatRecord& rec) {
  set_text(rec.prefix, kRfNewRecordPrefix);
  blank(rec.block_id);
  blank(rec.name);
  blank(rec.sequence);
  blank(rec.kind);
  blank(rec.section);
  blank(rec.password);
  blank(rec.page_length);
  blank(rec.header_lines);
  blank(rec.detail_lines);
  blank(rec.break_count);
  blank(rec.form_slot);
  blank(rec.line);
  blank(rec.column);
  blank(rec.number);
  blank(rec.level);
  blank(rec.text);
  blank(rec.key);
}

// f needs room for 19 entries: 18 fields and the closing null descriptor. The descriptors point
// into rec, so it must stay in place while they are used. Widths are narrowed to 8 bits, which
// limits a field to 255 characters.
void report_format_fields(ReportFormatRecord& rec, FieldDesc* f) {
  int i = 0;
  auto add = [&](char* buffer, int width, char kind) {
    f[i++] = FieldDesc{buffer, static_cast<uint8_t>(width), kind};
  };
  add(rec.prefix, kRfPrefixWidth, 'I');
  add(rec.block_id, kRfBlockWidth, 'k');
  add(rec.name, kRfNameWidth, 'K');
  add(rec.sequence, kRfSequenceWidth, 'k');
  add(rec.kind, kRfKindWidth, 'K');
  add(rec.section, kRfSectionWidth, 'k');
  add(rec.password, kRfPasswordWidth, 'K');
  add(rec.page_length, kRfPageLengthWidth, 'k');
  add(rec.header_lines, kRfHeaderLinesWidth, 'k');
  add(rec.detail_lines, kRfDetailLinesWidth, 'k');
  add(rec.break_count, kRfBreakCountWidth, 'k');
  add(rec.form_slot, kRfFormSlotWidth, 'k');
  add(rec.line, kRfLineWidth, 'k');
  add(rec.column, kRfColumnWidth, 'k');
  add(rec.number, kRfNumberWidth, 'k');
  add(rec.level, kRfLevelWidth, 'k');
  add(rec.text, kRfTextWidth, 'K');
  add(rec.key, kReportFormatKeyLength, 'C');
  f[i] = FieldDesc{nullptr, 0, 0};
}

// out.records is emptied in every case, but out.header is set only when the result is kFound.
ReportReadResult read_report_format(IxFile& file, std::string_view block_id,
                                    std::string_view name, ReportFormat& out) {
  out.records.clear();
  ReportFormatRecord rec;
  report_format_clear(rec);
  FieldDesc fields[kRfFieldListSize];
  report_format_fields(rec, fields);

  const std::string key = report_format_key(block_id, name, 1);
  if (read_by_key(file, fields, key.c_str()) != 0) return ReportReadResult::kMissing;
  if (rec.kind[0] != 'R') return ReportReadResult::kNotHeader;
  std::memcpy(rec.key, key.data(), kReportFormatKeyLength);
  out.header = rec;

  const std::string block = key.substr(0, kRfBlockWidth);
  const std::string fname = key.substr(kRfBlockWidth, kRfNameWidth);
  // A report's records lie together in key order because the key begins with block and name, so
  // the first record of another report ends the loop. block and fname were cut from the padded key
  // to match the full-width fields.
  while (read_next(file, fields) == 0) {
    if (view(rec.block_id) != block || view(rec.name) != fname) break;
    std::string item_key = block + fname + std::string(view(rec.sequence));
    std::memcpy(rec.key, item_key.data(), kReportFormatKeyLength);
    out.records.push_back(rec);
  }
  return ReportReadResult::kFound;
}

void decode_report_format(const ReportFormat& stored, ReportLayout& out) {
  const ReportFormatRecord& h = stored.header;
  out = ReportLayout{};
  out.block_id = plat::rtrim(view(h.block_id));
  out.name = plat::rtrim(view(h.name));
  out.password = plat::rtrim(view(h.password));
  out.page_length = number(h.page_length);
  out.header_lines = number(h.header_lines);
  out.detail_lines = number(h.detail_lines);
  // The fallback -1 lies outside the valid range, so an unreadable count becomes 0 just like one
  // that is too large. The form size falls back to kRfForm80 in the same way.
  out.break_levels = number(h.break_count, -1);
  if (out.break_levels < 0 || out.break_levels > kRfMaxLevels) out.break_levels = 0;
  out.form_size = number(h.form_slot, -1);
  if (out.form_size < kRfForm80 || out.form_size > kRfFormSpecial) out.form_size = kRfForm80;

  int current = 0;
  int prev_section = 0;
  int level_first = 0;               // layout line of the current level's first item
  int level_row = kRfStartNext;      // its starting row
  for (const ReportFormatRecord& rec : stored.records) {
    const char kind = rec.kind[0];
    if (kind == 'B') {
      int level = number(rec.level, -1);
      if (level >= 1 && level <= kRfMaxLevels) {
        ReportBreak& b = out.breaks[level - 1];
        b.defined = true;
        b.sequence = number(rec.sequence);
        b.field = number(rec.number);
      }
      continue;
    }
    if (std::strchr("PVOST", kind) == nullptr || kind == '\0') continue;
    const int section = rec.section[0] - '0';
    // Skips a blank or out-of-range section, and also an item that would step back to an earlier
    // section, because the line reckoning depends on sections only rising.
    if (section < kRfSectionPageHeader || section > kRfSectionFirstLevel + kRfMaxLevels - 1 ||
        section < prev_section) {
      continue;
    }
    const int stored_line = number(rec.line);
    int line;
    // The first item of a section goes one line below everything so far. Only a page header that
    // opens the report takes its own stored line; for a break level the stored line becomes the
    // starting row instead.
    if (section != prev_section) {
      if (prev_section == 0 && section == kRfSectionPageHeader) {
        line = stored_line >= 1 && stored_line <= kRfMaxStoredLine ? stored_line : 1;
      } else {
        line = current + 1;
      }
      level_row = kRfStartNext;
      if (section >= kRfSectionFirstLevel) {
        level_first = line;
        level_row = stored_line >= 1 && stored_line <= kRfMaxStoredLine ? stored_line
                                                                        : kRfStartNext;
        out.starting_row[section - kRfSectionFirstLevel] = level_row;
      }
    } else if (stored_line == kRfLineSame) {
      line = std::max(current, 1);
    } else if (stored_line == kRfLineNext) {
      line = current + 1;
    } else if (level_row != kRfStartNext) {
      line = level_first + (stored_line - level_row);
    } else {
      line = stored_line;
    }
    const int type = kind == 'S' ? number(rec.number) : 0;
    // Heading specials go on line kRfHeadingLines whatever their record says, so the items after
    // them count on from there.
    if (type == kRfSpecialHeading80 || type == kRfSpecialHeading132) line = kRfHeadingLines;
    line = std::clamp(line, 1, kRfLineNext);
    // A record placed higher up does not pull current back, so the next section still starts below
    // everything read.
    current = std::max(current, line);
    prev_section = section;

    ReportItem it;
    it.sequence = number(rec.sequence);
    it.kind = kind;
    it.section = section;
    it.line = line;
    it.column = std::max(number(rec.column), 1);
    if (kind != 'P') it.number = number(rec.number);
    if (kind == 'T') it.slot = number(rec.form_slot);
    if (kind != 'S') it.text = plat::rtrim(view(rec.text));
    out.items.push_back(it);
  }
}

bool encode_report_format(const ReportLayout& layout, const ReportBreak* stored_breaks,
                          std::vector<ReportFormatRecord>& out, std::string& error) {
  // out stays empty on failure, because records are added only after the last check. stored_breaks
  // must point to kRfMaxLevels entries, since each one is looked at.
  out.clear();
  if (layout.page_length < 0 || layout.page_length > 99 || layout.header_lines < 0 ||
      layout.header_lines > 99 || layout.detail_lines < 0 || layout.detail_lines > 99) {
    error = "page length and line counts are 0 to 99";
    return false;
  }
  if (layout.break_levels < 0 || layout.break_levels > kRfMaxLevels) {
    error = "the break level count is 0 to 3";
    return false;
  }
  if (layout.form_size < kRfForm80 || layout.form_size > kRfFormSpecial) {
    error = "the form size is 1 to 3";
    return false;
  }
  for (int level = 0; level < layout.break_levels; ++level) {
    int field = layout.breaks[level].field;
    if (field < 0 || field > kRfMaxFieldNumber) {
      error = "break level " + std::to_string(level + 1) + " breaks on field " +
              std::to_string(field);
      return false;
    }
  }

  // The live items other than empty-line specials, in section, line, column order.
  std::vector<ReportItem> items;
  std::vector<int> pool;  // the sequence numbers the input items hold
  for (const ReportItem& it : layout.items) {
    // Numbers of dropped empty-line specials go into the pool too, so their records can be reused.
    // Sequence 1 belongs to the header.
    if (it.sequence > 1) pool.push_back(it.sequence);
    // Dropped because encode_lines makes these afresh from the gaps between the remaining items;
    // empty lines after the last item therefore leave no record.
    if (it.kind == 'S' && it.number == kRfSpecialEmptyLine) continue;
    if (!check_item(it, error)) return false;
    items.push_back(it);
  }
  ReportLayout shaped = layout;
  const bool header_empty = std::none_of(items.begin(), items.end(), [](const ReportItem& it) {
    return it.section == kRfSectionPageHeader;
  });
  if (header_empty) {
    const bool line_one_taken = std::any_of(items.begin(), items.end(),
                                            [](const ReportItem& it) { return it.line == 1; });
    if (line_one_taken) {
      for (ReportItem& it : items) {
        if (it.line >= kRfLineNext) {
          error = item_name(it) + " cannot move down below the new page-header line";
          return false;
        }
        ++it.line;
      }
    }
    ReportItem mark;
    mark.kind = 'S';
    mark.section = kRfSectionPageHeader;
    mark.line = 1;
    mark.column = 1;
    mark.number = kRfSpecialNewPage;
    items.insert(items.begin(), mark);
    shaped.header_lines = std::max(shaped.header_lines, 1);
  }
  // encode_lines depends on this order. Items with the same section, line and column keep their
  // input order.
  std::stable_sort(items.begin(), items.end(), [](const ReportItem& a, const ReportItem& b) {
    if (a.section != b.section) return a.section < b.section;
    if (a.line != b.line) return a.line < b.line;
    return a.column < b.column;
  });

  std::vector<Encoded> encoded;
  if (!encode_lines(shaped, items, encoded, error)) return false;

  // The 'B' records: levels within the count from the layout, higher stored ones kept.
  struct BreakOut {
    int level;
    int field;
    int sequence;
  };
  std::vector<BreakOut> breaks;
  for (int level = 0; level < kRfMaxLevels; ++level) {
    const ReportBreak& stored = stored_breaks[level];
    if (level < layout.break_levels) {
      // The stored number has priority so that the level's existing record is rewritten in place.
      int seq = stored.defined ? stored.sequence : layout.breaks[level].sequence;
      breaks.push_back({level + 1, layout.breaks[level].field, seq});
    } else if (stored.defined) {
      breaks.push_back({level + 1, stored.field, stored.sequence});
    }
  }

  // Deal the sequence numbers: the items' own numbers in order, then last + 5.
  std::set<int> used_by_breaks;
  int highest = 1;
  for (const BreakOut& b : breaks) {
    if (b.sequence <= 1) continue;
    used_by_breaks.insert(b.sequence);
    highest = std::max(highest, b.sequence);
  }
  std::sort(pool.begin(), pool.end());
  pool.erase(std::unique(pool.begin(), pool.end()), pool.end());
  pool.erase(std::remove_if(pool.begin(), pool.end(),
                            [&](int s) { return used_by_breaks.count(s) != 0; }),
             pool.end());
  for (int s : pool) highest = std::max(highest, s);
  // The smallest numbers are used first. With pool 5, 10, 15, 20 and three items, 20 is left over
  // and write_report_format deletes its record; with five items and no higher break number, the
  // fifth gets 25.
  std::vector<int> numbers(pool.begin(), pool.begin() + std::min(pool.size(), encoded.size()));
  // Starting from the highest number in use, spare ones included, keeps the numbers rising in item
  // order and clear of the breaks.
  int next = highest;
  while (numbers.size() < encoded.size()) {
    next += kRfSequenceStep;
    numbers.push_back(next);
  }
  for (BreakOut& b : breaks) {
    if (b.sequence <= 1) {
      next += kRfSequenceStep;
      b.sequence = next;
    }
  }
  const size_t records = encoded.size() + breaks.size();
  if (next > kRfMaxSequence) {
    // Numbered afresh: 5, 10, 15, ... or, when even that passes 999, 2, 3, 4, ...
    if (records > static_cast<size_t>(kRfMaxSequence - 1)) {
      error = "the report needs " + std::to_string(records) +
              " records; a report holds at most 998 besides its header";
      return false;
    }
    // Up to 199 records fit in steps of 5, ending at 995; 200 would reach 1000. With step 1, seq
    // starts at 1 so that the first number dealt is 2 and the header keeps 1; 998 records then end
    // at 999.
    const int step = records * kRfSequenceStep <= static_cast<size_t>(kRfMaxSequence)
                         ? kRfSequenceStep
                         : 1;
    int seq = step == 1 ? 1 : 0;
    for (int& n : numbers) n = (seq += step);
    for (BreakOut& b : breaks) b.sequence = (seq += step);
  }

  ReportFormatRecord header;
  report_format_clear(header);
  set_identity(header, layout.block_id, layout.name, 1, 'R');
  header.section[0] = kRfSectionHeader;
  set_text(header.password, layout.password);
  set_number(header.page_length, layout.page_length);
  set_number(header.header_lines, shaped.header_lines);
  set_number(header.detail_lines, layout.detail_lines);
  set_number(header.break_count, layout.break_levels);
  set_number(header.form_slot, layout.form_size);
  out.push_back(header);
  for (size_t i = 0; i < encoded.size(); ++i) {
    out.push_back(item_record(layout, encoded[i], numbers[i]));
  }
  for (const BreakOut& b : breaks) {
    out.push_back(break_record(layout, b.level, b.field, b.sequence));
  }
  return true;
}

bool write_report_format(IxFile& file, const ReportLayout& layout, std::string& error) {
  ReportFormat current;
  const ReportReadResult r = read_report_format(file, layout.block_id, layout.name, current);
  if (r == ReportReadResult::kNotHeader) {
    error = "the record under the header key of " + layout.block_id + " " + layout.name +
            " is not a report header";
    return false;
  }
  ReportBreak stored_breaks[kRfMaxLevels];
  std::set<int> stored;
  if (r == ReportReadResult::kFound) {
    stored.insert(1);
    for (const ReportFormatRecord& rec : current.records) {
      stored.insert(number(rec.sequence));
      if (rec.kind[0] != 'B') continue;
      int level = number(rec.level, -1);
      // The first record found for a level counts. The number of a later one stays in stored only,
      // so that record is deleted below unless its number is reused.
      if (level >= 1 && level <= kRfMaxLevels && !stored_breaks[level - 1].defined) {
        stored_breaks[level - 1] = ReportBreak{true, number(rec.sequence), number(rec.number)};
      }
    }
  }
  std::vector<ReportFormatRecord> records;
  // Nothing has been written up to here, so a layout that cannot be encoded leaves the file
  // unchanged.
  if (!encode_report_format(layout, stored_breaks, records, error)) return false;
  if (r == ReportReadResult::kFound) {
    // An existing header keeps its password; only the layout values change.
    std::memcpy(records[0].password, current.header.password, sizeof records[0].password);
  }

  // A separate buffer for the read below: reading into rec would overwrite the new values about to
  // be stored.
  ReportFormatRecord scratch;
  FieldDesc scratch_fields[kRfFieldListSize];
  report_format_fields(scratch, scratch_fields);
  std::set<int> written;
  for (ReportFormatRecord& rec : records) {
    const int seq = number(rec.sequence);
    written.insert(seq);
    const std::string key = report_format_key(layout.block_id, layout.name, seq);
    FieldDesc fields[kRfFieldListSize];
    report_format_fields(rec, fields);
    if (stored.count(seq) != 0 && read_by_key(file, scratch_fields, key.c_str()) == 0) {
      // A rewritten record keeps its stored prefix (hold flag and restriction code).
      std::memcpy(rec.prefix, scratch.prefix, sizeof rec.prefix);
      // Relies on the read_by_key just done, which made this record the current one.
      rewrite_current(file, fields);
    } else {
      add_record(file, fields, key.c_str());
    }
  }
  // Surplus records go last, once the new ones are written. A report that shrank from 5, 10, 15 to
  // 5, 10 loses 15 here, which would otherwise be read back as part of it.
  for (int seq : stored) {
    if (written.count(seq) == 0) {
      delete_by_key(file, report_format_key(layout.block_id, layout.name, seq).c_str());
    }
  }
  return true;
}

}  // namespace dbs
