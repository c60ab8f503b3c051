/*
 * Turns screen definitions into fixed-width text records and back, and keeps them in a keyed file
 * as one header of kind C with sequence 1 followed by its items. The make_ functions build single
 * records, read_screen_format collects a whole screen by walking the key order, and two writers
 * store one. write_screen_format checks the complete screen before its first write and then makes
 * the file match it; save_screen_items applies a list of live and removed items and reports which
 * were dropped. Both store items through store_record, which normalises the fields and keeps the
 * prefix of a record already there.
 */
#include "sysfiles/screen_format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace dbs {

namespace {

// The array size N is deduced from the argument, so this takes a real char array and not a
// pointer. N counts the closing NUL, which leaves N - 1 characters of text.
template <size_t N>
void blank(char (&field)[N]) {
  std::memset(field, ' ', N - 1);
  field[N - 1] = '\0';
}

template <size_t N>
void set_text(char (&field)[N], std::string_view text) {
  sf_set_text(field, static_cast<int>(N - 1), text);
}

template <size_t N>
void set_number(char (&field)[N], int value) {
  sf_set_number(field, static_cast<int>(N - 1), value);
}

// Spans the full width, trailing blanks included, so a comparison matches only against text padded
// to the same width.
template <size_t N>
std::string_view view(const char (&field)[N]) {
  return std::string_view(field, N - 1);
}

// Writes block, name and sequence twice, into their own fields and into the key buffer, so that
// the two agree from the start. The key is built from the same padded or cut parts, so a short
// name gives the same blanks in both places.
void set_identity(ScreenFormatRecord& rec, std::string_view block_id, std::string_view name,
                  int sequence, char kind) {
  set_text(rec.block_id, block_id);
  set_text(rec.name, name);
  set_number(rec.sequence, sequence);
  rec.kind[0] = kind;
  std::string key = screen_format_key(block_id, name, sequence);
  std::memcpy(rec.key, key.data(), kScreenFormatKeyLength);
  rec.key[kScreenFormatKeyLength] = '\0';
}

// Display entries an item takes: a field with a prompt counts two.
int display_entries(const ScreenFormatRecord& rec) {
  if (rec.kind[0] == 'V' || rec.kind[0] == 'I') {
    // A prompt position counts only when row and column are both above zero. Blank fields read as
    // 0 and malformed ones as -1, so either leaves the item with one entry.
    bool has_prompt = sf_number(rec.prompt_row) > 0 && sf_number(rec.prompt_col) > 0;
    return has_prompt ? 2 : 1;
  }
  return 1;
}

// The numeric fields a record kind uses, and the row that places the item on the screen.
struct KindFields {
  // These pointers lead into the record passed to used_numbers, so they are valid only while that
  // record exists and stays where it is.
  std::vector<char*> numbers;
  char* row = nullptr;
};

KindFields used_numbers(ScreenFormatRecord& rec) {
  switch (rec.kind[0]) {
    case 'V':
    case 'I':
      return {{rec.field_row, rec.field_col, rec.prompt_row, rec.prompt_col, rec.field_number},
              rec.field_row};
    case 'P':
      return {{rec.prompt_row, rec.prompt_col}, rec.prompt_row};
    case 'S':
      return {{rec.prompt_row, rec.prompt_col, rec.field_number}, rec.prompt_row};
    default:
      // Any other kind, the header's C included, gets an empty list and a null row, so a caller
      // must know the kind is an item before it uses the row.
      return {};
  }
}

// Width of one of the record's numeric fields, found by its buffer.
int number_width(const ScreenFormatRecord& rec, const char* field) {
  // The comparison is by address, so rec must be the very record the pointer was taken from, not a
  // copy. Both rows share one width, and both columns and the field number share the other; giving
  // one of them a width of its own needs a new case here.
  if (field == rec.field_row || field == rec.prompt_row) return kSfFieldRowWidth;
  return kSfFieldColWidth;
}

// The record as it is stored: the sequence written "%3d", every numeric field the kind uses
// right-aligned and blank filled, every field the kind does not use blank.
void normalise(ScreenFormatRecord& rec, int sequence) {
  set_number(rec.sequence, sequence);
  // A header keeps its password, command and restriction fields and loses the item fields; items
  // go the other way below.
  if (rec.kind[0] == 'C') {
    blank(rec.field_row);
    blank(rec.field_col);
    blank(rec.prompt_row);
    blank(rec.prompt_col);
    blank(rec.field_number);
    blank(rec.text);
    return;
  }
  blank(rec.password);
  blank(rec.allowed);
  blank(rec.new_restrict);
  blank(rec.restricted);
  blank(rec.destination);
  if (rec.kind[0] == 'P' || rec.kind[0] == 'S') {
    blank(rec.field_row);
    blank(rec.field_col);
  }
  if (rec.kind[0] == 'P') blank(rec.field_number);
  if (rec.kind[0] == 'S') blank(rec.text);
  for (char* field : used_numbers(rec).numbers) {
    int width = number_width(rec, field);
    // A blank number stays blank. Without this test it would be read as 0 and stored as a printed
    // zero. A field holding "5 " is rewritten as " 5".
    if (std::string_view(field, static_cast<size_t>(width)).find_first_not_of(' ') !=
        std::string_view::npos) {
      sf_set_number(field, width, sf_number(field));
    }
  }
}

// Stores `rec` under its screen's key in the normal form: over the record already stored
// under the key (keeping its prefix: hold flag and restriction code), else as a new record.
void store_record(IxFile& file, const ScreenFormatRecord& rec) {
  const int seq = sf_number(rec.sequence);
  const std::string key = screen_format_key(view(rec.block_id), view(rec.name), seq);
  // The caller's record is const and stays as it was; normalising and the prefix change happen on
  // this copy.
  ScreenFormatRecord copy = rec;
  normalise(copy, seq);
  std::memcpy(copy.key, key.data(), kScreenFormatKeyLength);
  copy.key[kScreenFormatKeyLength] = '\0';
  FieldDesc fields[kSfFieldListSize];
  screen_format_fields(copy, fields);

  // The lookup reads into separate buffers, because reading into the copy would overwrite the new
  // contents before they are stored.
  ScreenFormatRecord stored;
  screen_format_clear(stored);
  FieldDesc stored_fields[kSfFieldListSize];
  screen_format_fields(stored, stored_fields);
  // A successful read also makes the found record the current one, which is what rewrite_current
  // then replaces. No other operation on this file may come between the two calls.
  if (read_by_key(file, stored_fields, key.c_str()) == 0) {
    std::memcpy(copy.prefix, stored.prefix, sizeof copy.prefix);
    rewrite_current(file, fields);
  } else {
    add_record(file, fields, key.c_str());
  }
}

}  // namespace

int screen_item_row(const ScreenFormatRecord& rec) {
  const bool field = rec.kind[0] == 'V' || rec.kind[0] == 'I';
  return sf_number(field ? rec.field_row : rec.prompt_row);
}

// Prints right-aligned with blanks in front: 7 in width 3 becomes "  7", and 123 in width 2
// becomes "23". The buffer must hold width + 1 characters, and width must stay below 16 to fit the
// local one.
void sf_set_number(char* field, int width, int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%*d", width, value);
  // A value too wide for the field keeps its last digits rather than overrunning.
  size_t len = std::strlen(buf);
  std::memcpy(field, buf + (len - static_cast<size_t>(width)), static_cast<size_t>(width));
  field[width] = '\0';
}

// Pads short text with blanks and cuts long text without notice; field must have room for width +
// 1 characters.
void sf_set_text(char* field, int width, std::string_view text) {
  for (int k = 0; k < width; ++k) {
    field[k] = k < static_cast<int>(text.size()) ? text[k] : ' ';
  }
  field[width] = '\0';
}

// Blank text gives 0, and anything that is not a plain run of digits gives -1: " 12 " reads as 12,
// while "1 2" and "-5" both give -1. Callers can thus tell an unused field from a bad one by the
// sign. The text must end in NUL.
int sf_number(const char* text) {
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p == '\0') return 0;
  int value = 0;
  bool digits = false;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    digits = true;
    ++p;
    // Stops long before the multiplication could overflow an int.
    if (value > 1000000) return -1;
  }
  while (*p == ' ') ++p;
  return digits && *p == '\0' ? value : -1;
}

// Pads or cuts block to 4 and name to 6 characters, then adds the sequence in 3: "AB", "MENU" and
// 5 give "AB  MENU    5". The blank-filled sequence makes text order equal number order up to 999,
// so the header with sequence 1 comes before its items.
std::string screen_format_key(std::string_view block_id, std::string_view name, int sequence) {
  char buf[32];
  // The string copies supply the closing NUL that %s may need, which a string_view does not
  // promise.
  std::snprintf(buf, sizeof buf, "%-4.4s%-6.6s%3d", std::string(block_id).c_str(),
                std::string(name).c_str(), sequence);
  return std::string(buf, kScreenFormatKeyLength);
}

// Gives every buffer its blanks and closing NUL. A fresh record has indeterminate contents, so
// this has to run before single characters such as kind[0] are set.
void screen_format_clear(ScreenFormatRecord& rec) {
  set_text(rec.prefix, kSfNewRecordPrefix);
  blank(rec.block_id);
  blank(rec.name);
  blank(rec.sequence);
  blank(rec.kind);
  blank(rec.password);
  blank(rec.allowed);
  blank(rec.new_restrict);
  blank(rec.restricted);
  blank(rec.destination);
  blank(rec.field_row);
  blank(rec.field_col);
  blank(rec.prompt_row);
  blank(rec.prompt_col);
  blank(rec.field_number);
  blank(rec.text);
  blank(rec.key);
}

// The order of the calls is the order of the fields in the stored record, so moving one changes
// the file layout. The descriptors point into rec, which must outlive their use; reading through
// them overwrites it. f needs room for all entries and the terminator.
void screen_format_fields(ScreenFormatRecord& rec, FieldDesc* f) {
  int i = 0;
  auto add = [&](char* buffer, int width, char kind) {
    f[i++] = FieldDesc{buffer, static_cast<uint8_t>(width), kind};
  };
  add(rec.prefix, kSfPrefixWidth, 'I');
  add(rec.block_id, kSfBlockWidth, 'k');
  add(rec.name, kSfNameWidth, 'K');
  add(rec.sequence, kSfSequenceWidth, 'K');
  add(rec.kind, kSfKindWidth, 'k');
  add(rec.password, kSfPasswordWidth, 'K');
  add(rec.allowed, kSfAllowedWidth, 'K');
  add(rec.new_restrict, kSfNewRestrictWidth, 'k');
  add(rec.restricted, kSfRestrictedWidth, 'k');
  add(rec.destination, kSfDestinationWidth, 'k');
  add(rec.field_row, kSfFieldRowWidth, 'k');
  add(rec.field_col, kSfFieldColWidth, 'k');
  add(rec.prompt_row, kSfPromptRowWidth, 'k');
  add(rec.prompt_col, kSfPromptColWidth, 'k');
  add(rec.field_number, kSfFieldNumberWidth, 'k');
  add(rec.text, kSfTextWidth, 'K');
  // Kind C marks the key as not stored, which is why readers rebuild it from the other fields.
  add(rec.key, kScreenFormatKeyLength, 'C');
  f[i] = FieldDesc{nullptr, 0, 0};
}

ScreenFormatRecord make_screen_header(std::string_view block_id, std::string_view name,
                                      std::string_view password) {
  ScreenFormatRecord rec;
  screen_format_clear(rec);
  set_identity(rec, block_id, name, 1, 'C');
  set_text(rec.password, password);
  set_text(rec.allowed, kSfAllCommandsAllowed);
  rec.new_restrict[0] = 'Y';
  rec.restricted[0] = 'N';
  return rec;
}

// Passing 0 for the prompt position stores printed zeros, which display_entries counts as no
// prompt.
ScreenFormatRecord make_field_item(std::string_view block_id, std::string_view name,
                                   int sequence, char kind, int field_row, int field_col,
                                   int field_number, int prompt_row, int prompt_col,
                                   std::string_view prompt_override) {
  ScreenFormatRecord rec;
  screen_format_clear(rec);
  set_identity(rec, block_id, name, sequence, kind);
  set_number(rec.field_row, field_row);
  set_number(rec.field_col, field_col);
  set_number(rec.prompt_row, prompt_row);
  set_number(rec.prompt_col, prompt_col);
  set_number(rec.field_number, field_number);
  set_text(rec.text, prompt_override);
  return rec;
}

ScreenFormatRecord make_prompt_item(std::string_view block_id, std::string_view name,
                                    int sequence, int row, int col, std::string_view text) {
  ScreenFormatRecord rec;
  screen_format_clear(rec);
  set_identity(rec, block_id, name, sequence, 'P');
  set_number(rec.prompt_row, row);
  set_number(rec.prompt_col, col);
  set_text(rec.text, text);
  return rec;
}

// The display type travels in the field number, and the column is fixed at 1.
ScreenFormatRecord make_special_item(std::string_view block_id, std::string_view name,
                                     int sequence, int row, int type) {
  ScreenFormatRecord rec;
  screen_format_clear(rec);
  set_identity(rec, block_id, name, sequence, 'S');
  set_number(rec.prompt_row, row);
  set_number(rec.prompt_col, 1);
  set_number(rec.field_number, type);
  return rec;
}

// Reads the header by key, then moves forward until the block or name changes or no record
// follows; this relies on a screen's records being adjacent in key order. On a result other than
// kFound the items are empty and out.header is left untouched.
ScreenReadResult read_screen_format(IxFile& file, std::string_view block_id,
                                    std::string_view name, ScreenFormat& out) {
  out.items.clear();
  ScreenFormatRecord rec;
  screen_format_clear(rec);
  FieldDesc fields[kSfFieldListSize];
  screen_format_fields(rec, fields);

  std::string key = screen_format_key(block_id, name, 1);
  if (read_by_key(file, fields, key.c_str()) != 0) return ScreenReadResult::kMissing;
  if (rec.kind[0] != 'C') return ScreenReadResult::kNotHeader;
  std::memcpy(rec.key, key.data(), kScreenFormatKeyLength);
  out.header = rec;

  // Taken from the key, not from the arguments, because the key holds the padded forms that the
  // stored fields are compared with.
  const std::string block = key.substr(0, kSfBlockWidth);
  const std::string fname = key.substr(kSfBlockWidth, kSfNameWidth);
  while (read_next(file, fields) == 0) {
    if (view(rec.block_id) != block || view(rec.name) != fname) break;
    // The key is not part of the stored data, so it is put together again from the record's own
    // sequence. The same rec is reused for each read, and push_back takes the copy.
    std::string item_key = block + fname + std::string(view(rec.sequence));
    std::memcpy(rec.key, item_key.data(), kScreenFormatKeyLength);
    out.items.push_back(rec);
  }
  return ScreenReadResult::kFound;
}

// Replaces the stored screen with the given one. The checks on the format and on the record under
// the header key come before the first write, so a false return leaves the file unchanged.
bool write_screen_format(IxFile& file, const ScreenFormat& format, std::string& error) {
  const ScreenFormatRecord& h = format.header;
  if (h.kind[0] != 'C' || sf_number(h.sequence) != 1) {
    error = "the header must be of kind C with sequence 1";
    return false;
  }
  const std::string block(view(h.block_id));
  const std::string fname(view(h.name));
  // Serves twice: it catches duplicate numbers here, and at the end it tells which stored items
  // are no longer wanted.
  std::set<int> sequences;
  int entries = 0;
  for (const auto& item : format.items) {
    int seq = sf_number(item.sequence);
    if (seq < 2 || seq > kSfMaxSequence) {
      error = "item sequence '" + std::string(view(item.sequence)) + "' outside 2..999";
      return false;
    }
    if (!sequences.insert(seq).second) {
      error = "item sequence " + std::to_string(seq) + " used twice";
      return false;
    }
    // strchr also finds the closing NUL of the list, so an empty kind would pass without the
    // second test.
    if (std::strchr("VIPS", item.kind[0]) == nullptr || item.kind[0] == '\0') {
      error = "item " + std::to_string(seq) + " has unknown kind '" + item.kind[0] + "'";
      return false;
    }
    if (view(item.block_id) != block || view(item.name) != fname) {
      error = "item " + std::to_string(seq) + " belongs to another screen";
      return false;
    }
    // used_numbers hands out writable pointers and so cannot take the const item; the copy must
    // live as long as its pointers are used below.
    ScreenFormatRecord probe = item;
    KindFields used = used_numbers(probe);
    for (char* field : used.numbers) {
      if (sf_number(field) < 0) {
        error = "item " + std::to_string(seq) + " has '" + field + "' where a number belongs";
        return false;
      }
    }
    int row = sf_number(used.row);
    if (row < 1 || row > kSfLastItemRow) {
      error = "item " + std::to_string(seq) + " is on row " + std::to_string(row) +
              "; items go on rows 1 to " + std::to_string(kSfLastItemRow);
      return false;
    }
    const char kind = item.kind[0];
    const int number = sf_number(item.field_number);
    if ((kind == 'V' || kind == 'I') && (number < 1 || number > kSfMaxFieldNumber)) {
      error = "item " + std::to_string(seq) + " names field " + std::to_string(number) +
              "; fields are numbered 1 to " + std::to_string(kSfMaxFieldNumber);
      return false;
    }
    // Negative numbers were refused above for this kind, so only 0 can reach this message.
    if (kind == 'S' && number < 1) {
      error = "item " + std::to_string(seq) + " has special display type 0";
      return false;
    }
    const int col = sf_number(kind == 'V' || kind == 'I' ? item.field_col : item.prompt_col);
    // Specials are exempt from the column check; only their row and type are tested for range.
    if (kind != 'S' && (col < 1 || col > kSfScreenColumns)) {
      error = "item " + std::to_string(seq) + " is in column " + std::to_string(col) +
              "; the screen has columns 1 to " + std::to_string(kSfScreenColumns);
      return false;
    }
    entries += display_entries(item);
  }
  if (entries > kSfMaxDisplayEntries) {
    error = "the screen holds " + std::to_string(entries) + " display entries, at most " +
            std::to_string(kSfMaxDisplayEntries) + " fit";
    return false;
  }

  // What is stored now for this screen (sequence numbers, header included).
  std::set<int> stored;
  {
    ScreenFormat current;
    ScreenReadResult r = read_screen_format(file, block, fname, current);
    if (r == ScreenReadResult::kNotHeader) {
      // Whatever the records under this name are, they are not a screen this store wrote.
      error = "the record under the header key of " + block + fname + " is not a header";
      return false;
    }
    if (r != ScreenReadResult::kMissing) {
      stored.insert(1);
      // With 1, 5, 10 and 15 stored and items 5, 15 and 20 given, the header, 5 and 15 are
      // rewritten, 20 is added and 10 is deleted.
      for (const auto& item : current.items) stored.insert(sf_number(item.sequence));
    }
  }

  auto store = [&](const ScreenFormatRecord& rec) { store_record(file, rec); };

  store(h);
  for (const auto& item : format.items) store(item);
  for (int seq : stored) {
    // The header is skipped because sequences holds item numbers only; without the test its record
    // would be deleted right after being stored.
    if (seq != 1 && sequences.count(seq) == 0) {
      delete_by_key(file, screen_format_key(block, fname, seq).c_str());
    }
  }
  return true;
}

// The result runs parallel to items, with true for each one that was not stored. Unlike
// write_screen_format this does not refuse a bad item as an error; an item failing the kept test
// is dropped. An existing header is left as it is.
std::vector<bool> save_screen_items(IxFile& file, const ScreenSave& save,
                                    const std::vector<ScreenSaveItem>& items) {
  const std::string key = screen_format_key(save.block_id, save.name, 1);
  const std::string block = key.substr(0, kSfBlockWidth);
  const std::string fname = key.substr(kSfBlockWidth, kSfNameWidth);
  int highest = save.highest_stored;

  if (save.new_format) {
    ScreenFormatRecord h = make_screen_header(block, fname, save.password);
    FieldDesc fields[kSfFieldListSize];
    screen_format_fields(h, fields);
    // Added without a lookup, so the caller must set new_format only when no header exists under
    // this key.
    add_record(file, fields, h.key);
  } else if (save.rewrite_all) {
    ScreenFormat current;
    if (read_screen_format(file, block, fname, current) == ScreenReadResult::kFound) {
      for (const ScreenFormatRecord& rec : current.items) {
        int seq = sf_number(rec.sequence);
        if (seq > 1) delete_by_key(file, screen_format_key(block, fname, seq).c_str());
      }
    }
    // With the old items cleared out, no dropped item has a record left to delete, and 0 turns off
    // the deletion in the loop below.
    highest = 0;
  }

  auto kept = [](const ScreenSaveItem& item) {
    const int row = screen_item_row(item.record);
    const int seq = sf_number(item.record.sequence);
    // A number outside 2..999 has no key of its own (1 is the header's): never stored.
    return item.live && row >= 1 && row <= kSfLastItemRow && seq >= 2 && seq <= kSfMaxSequence;
  };
  // Sequence numbers that a kept item will carry: their records stay.
  std::set<int> carried;
  // Collected before anything is deleted: when a dropped item and a kept one both carry number 7,
  // the record under 7 belongs to the kept one, whichever comes first in the list.
  for (const ScreenSaveItem& item : items) {
    if (kept(item)) carried.insert(sf_number(item.record.sequence));
  }

  std::vector<bool> removed(items.size(), false);
  for (size_t i = 0; i < items.size(); ++i) {
    const ScreenSaveItem& item = items[i];
    const int seq = sf_number(item.record.sequence);
    if (!kept(item)) {
      removed[i] = true;
      // A number above highest is taken as not stored yet, so no deletion is tried for it.
      if (seq >= 2 && seq <= highest && carried.count(seq) == 0) {
        delete_by_key(file, screen_format_key(block, fname, seq).c_str());
      }
      continue;
    }
    ScreenFormatRecord rec = item.record;
    // The screen being saved decides the identity, so items taken from another screen are stored
    // under this one.
    set_text(rec.block_id, block);
    set_text(rec.name, fname);
    store_record(file, rec);
  }
  return removed;
}

}  // namespace dbs
