/*
 * Builds the field tables of one block from a dictionary file and keeps them in one shared
 * Dictionary. load_into() empties the tables, then a Loader finds the highest field number and
 * reads the block's records in order, adding an entry for each number and collecting lookup files
 * on the way. Text buffers are laid out once the entries are known, and the key builders and the
 * positions hook then work on those buffers. Load errors travel as DictionaryError, which
 * load_dictionary() turns into a fatal message and load_dictionary_quiet() into an error text.
 */
#include "sysfiles/dictionary.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sysfiles/call_block.h"
#include "storage/fatal.h"
#include "sysfiles/messages.h"
#include "terminal/screen.h"
#include "sysfiles/named_file.h"

namespace dbs {

namespace {

// Changes three things during a load: whether lower-case kinds count in the record, whether edit
// 241 is active, and where the composite key's width comes from.
bool g_lookup_variant = false;

// The widest field a FieldList entry can describe; wider or empty fields become gaps.
constexpr int kMaxFieldWidth = 255;

// A failure of the load: the message code and its argument.
struct DictionaryError {
  std::string code;
  std::string argument;
};

// Never returns, so the code after a failed check can rely on the condition it tested.
[[noreturn]] void fail(const char* code, const std::string& argument) {
  throw DictionaryError{code, argument};
}

// One dictionary record, read through the file manager in two fields (a field is at most
// 255 characters) and kept as one flat image.
constexpr int kDictSplit = 150;

// The file manager fills head and tail through list; sync() joins them into rec, which is what the
// accessors read. The byte after the record in rec stays NUL.
struct DictRecord {
  char rec[kDictRecordLength + 1] = {};
  char head[kDictSplit + 1] = {};
  char tail[kDictRecordLength - kDictSplit + 1] = {};
  // These pointers lead into this same object, so list must not be copied from another record.
  FieldDesc list[3] = {{head, kDictSplit, 'I'},
                       {tail, kDictRecordLength - kDictSplit, 'I'},
                       {nullptr, 0, 0}};

  DictRecord() = default;
  // Copies only the image. A default copy would also take list, and reads through the copy would
  // then land in the other record's buffers.
  DictRecord(const DictRecord& other) { std::memcpy(rec, other.rec, sizeof rec); }
  DictRecord& operator=(const DictRecord& other) {
    std::memcpy(rec, other.rec, sizeof rec);
    return *this;
  }

  // Joins the two parts only after a successful read (result 0). After a failed one rec still
  // holds the previous record, so callers must test the result before they trust the accessors.
  int sync(int result) {
    if (result == 0) {
      std::memcpy(rec, head, kDictSplit);
      std::memcpy(rec + kDictSplit, tail, kDictRecordLength - kDictSplit);
    }
    return result;
  }
  int by_key(IxFile& f, const std::string& key) { return sync(read_by_key(f, list, key.c_str())); }
  int next(IxFile& f) { return sync(read_next(f, list)); }
  int prev(IxFile& f) { return sync(read_prev(f, list)); }

  std::string_view at(int offset, int size) const { return std::string_view(rec + offset, size); }
  std::string block() const { return std::string(at(kDictBlockOffset, kDictBlockSize)); }
  char kind() const { return rec[kDictKindOffset]; }
  // Goes through a std::string because the field has no NUL after it in the image; atoi would
  // otherwise run on into the next field. Text that is not a number gives 0.
  int edit() const { return std::atoi(std::string(at(kDictEditOffset, kDictEditSize)).c_str()); }
  std::string_view width_text() const { return at(kDictWidthOffset, kDictWidthSize); }
};

// The field number of a record: the value of a "%3d" text 1..999, else 0 (not a field).
int field_number_of(std::string_view text) {
  int value = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return 0;
  for (; i < text.size(); ++i) {
    // A blank or any other character after the first digit refuses the text, so "7  " gives 0.
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
  }
  char canonical[16];
  std::snprintf(canonical, sizeof canonical, "%3d", value);
  // Only the exact "%3d" form counts, since field_key() builds keys in that form: "  7" gives 7,
  // but "007" prints back as "  7" and is refused.
  if (text != canonical) return 0;
  return value;
}

// Pads or cuts the block to 4 characters and right-aligns the number in 3: block "ABCD" and field
// 7 give "ABCD  7". The remainder keeps the number from growing past 3 digits.
std::string field_key(const std::string& block, int field) {
  char key[16];
  std::snprintf(key, sizeof key, "%-4.4s%3d", block.c_str(), field % 1000);
  return key;
}

// Expects an upper-case kind; callers that accept both cases convert first.
bool is_stored_upper(char kind) { return kind == 'I' || kind == 'K' || kind == 'D'; }
bool counts_in_record(char kind) {
  // With the variant on, the kind is tested as it is written, so a lower-case one adds nothing to
  // the record length.
  if (g_lookup_variant) return is_stored_upper(kind);
  return is_stored_upper(static_cast<char>(std::toupper(static_cast<unsigned char>(kind))));
}

// Edits that take effect by their number alone. add_field() marks them by turning the kind to
// lower case.
bool is_active_plain_edit(int edit) {
  switch (edit) {
    case 234: case 235: case 236: case 237: case 238: case 240: case 255:
      return true;
    case 241:
      return !g_lookup_variant;
    default:
      return false;
  }
}

// Edits that take effect only with a parameter, the last word of the record's third note. Without
// one add_field() sets the edit to 0.
bool is_parameterised_edit(int edit) {
  switch (edit) {
    case 601: case 602: case 603: case 636: case 637: case 638: case 639: case 646: case 647:
    case 649:
      return true;
    default:
      return false;
  }
}

// Edits for which add_field() also stores the integer positions and the full width.
bool keeps_positions(int edit) {
  return edit == 240 || (edit == 241 && !g_lookup_variant) || edit == 602 || edit == 639 ||
         edit == 649;
}

// For these edits the parentheses after the lookup code begin with the list of key fields. 647 and
// 649 are in both groups and carry the list first, then the copy pairs.
bool has_key_field_list(int edit) { return edit == 646 || edit == 647 || edit == 649; }
bool has_copy_pairs(int edit) {
  return edit == 637 || edit == 639 || edit == 647 || edit == 649;
}

// The last blank-delimited word of a text.
std::string last_word(std::string_view text) {
  // Trailing NULs are dropped along with blanks. A blank text gives an empty word, which
  // add_field() takes as a missing parameter.
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  size_t start = end;
  while (start > 0 && text[start - 1] != ' ') --start;
  return std::string(text.substr(start, end - start));
}

// Strict "%d<-%d": digits, "<-", digits.
bool parse_pair(std::string_view text, int& a, int& b) {
  size_t arrow = text.find("<-");
  // Both sides of the arrow must be present: "3<-12" gives 3 and 12, while "<-12" and "3<-" are
  // refused.
  if (arrow == std::string_view::npos || arrow == 0 || arrow + 2 >= text.size()) return false;
  auto number = [](std::string_view s, int& out) {
    // Four digits at most keep the value at 9999 or less, so it cannot overflow.
    if (s.empty() || s.size() > 4) return false;
    out = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return true;
  };
  return number(text.substr(0, arrow), a) && number(text.substr(arrow + 2), b);
}

// State of one load. The Dictionary and its file are borrowed, and load_into() initialises the
// members by position, so their order matters.
struct Loader {
  Dictionary& d;
  IxFile& dict;
  bool install_hooks;
  std::string block;
  // The current dictionary record. Looking up another block moves both this record and the file
  // position, so set_up_lookup() has to return to its own field before the main loop reads on.
  DictRecord rec;
  std::vector<int> widths;  // stored width per entry (gaps 0)

  std::string current_key(int field) const { return field_key(block, field); }

  // Grows fields, edits and widths together, since one index serves all three. The width must be
  // 0..255, because the descriptor keeps it in 8 bits.
  void add_entry(int width, char kind, const EditSpec& desc) {
    d.fields.push_back(FieldDesc{nullptr, static_cast<uint8_t>(width), kind});
    d.edits.push_back(desc);
    widths.push_back(width);
  }

  // Stands for a field number without a usable field. It gets a 1-character text so that its
  // buffer is a real one, but its width of 0 keeps it out of the composite key's sum.
  void add_gap() {
    EditSpec desc;
    desc.gap = true;
    d.fields.push_back(FieldDesc{nullptr, 1, ' '});
    d.edits.push_back(desc);
    widths.push_back(0);
  }

  // Finds n, the highest field number of the block, and the composite-key count.
  void find_extent() {
    // The record at the composite-key number is optional. When present, its edit number is the
    // count of leading fields that form the key.
    bool composite = rec.by_key(dict, current_key(kCompositeKeyFieldNo)) == 0;
    if (composite) {
      d.composite = true;
      d.key_field_count = rec.edit();
      if (d.key_field_count < 2) fail("A101", "");
      // Hooks are set only for load_dictionary(); the quiet load leaves them alone.
      if (install_hooks) runtime_hooks().composite_key_builder = build_composite_key;
    } else {
      d.key_field_count = 1;
      // After a miss this moves past the place where the record would be, so that the first prev()
      // below steps back over that place.
      rec.next(dict);
    }
    // The record before the 999 position is the block's highest field, unless the block has
    // none; records that are not fields are stepped over.
    for (;;) {
      // Reaching another block, or a failed read, means that this block has no usable field at
      // all.
      if (rec.prev(dict) != 0 || rec.block() != block) fail("A103", block);
      int field = field_number_of(rec.at(kDictFieldNoOffset, kDictFieldNoSize));
      if (field >= 1 && field <= kMaxFieldNo) {
        d.highest_field = field;
        break;
      }
    }
    // add_composite() sums widths[1] up to this count, so a larger count would read past the
    // entries.
    if (d.composite && d.key_field_count > d.highest_field) fail("A101", "");
  }

  // Returns the one LookupFile for a code, creating it at first use, so fields that name the same
  // code share it. May move rec to another block.
  LookupFile& lookup_for(const std::string& code, int edit) {
    for (LookupFile& lf : d.lookups) {
      if (std::strncmp(lf.code, code.c_str(), 4) == 0) return lf;
    }
    // Stays -1 for edits with a key field list: their key length depends on fields not yet loaded,
    // and run() fills it in at the end. Other edits take the width of the lookup block's field 1.
    int16_t keylen = -1;
    if (!has_key_field_list(edit)) {
      std::string key = field_key(code, 1);
      if (rec.by_key(dict, key) != 0) fail("A023", key);
      keylen = static_cast<int16_t>(field_width_of(rec.width_text()));
    }
    try {
      d.lookups.emplace_front();
    } catch (const std::bad_alloc&) {
      fail("A102", "lookup file struct");
    }
    // EditSpec entries keep the address of this element, so the container must not move its
    // elements as more are added.
    LookupFile& lf = d.lookups.front();
    std::snprintf(lf.code, sizeof lf.code, "%.4s", code.c_str());
    lf.keylen = keylen;
    return lf;
  }

  // The offset of field b in the lookup block's stored record and its width; A104 when the
  // lookup block has no field b, when b has no room of its own (a width outside 1..255,
  // which that block's own load turns into a gap), or when b ends beyond what a copy pair's
  // 16-bit offset can reach. Fields without room take none, as in that block's records.
  void source_field(const std::string& code, int b, int field, int& offset, int& width) {
    // Adds up the stored widths before field b. With stored fields 1 and 2 of widths 5 and 10,
    // field 3 starts at kRecordPrefixWidth + 15.
    offset = kRecordPrefixWidth;
    // Field number 0 places the file before field 1. The result is not tested, because only the
    // position matters.
    rec.by_key(dict, field_key(code, 0));
    while (rec.next(dict) == 0 && rec.block() == code) {
      int number = field_number_of(rec.at(kDictFieldNoOffset, kDictFieldNoSize));
      if (number == 0 || number > kMaxFieldNo) continue;
      int w = field_width_of(rec.width_text());
      bool has_room = w >= 1 && w <= kMaxFieldWidth;
      if (number == b) {
        // Leaving the loop leads to the A104 failure below. The bound also makes the caller's
        // casts to int16_t exact.
        if (!has_room || offset + w > INT16_MAX) break;
        width = w;
        return;
      }
      // Records come in key order, so a higher number means that field b is missing.
      if (number > b) break;
      if (has_room &&
          is_stored_upper(static_cast<char>(std::toupper(static_cast<unsigned char>(rec.kind()))))) {
        offset += w;
      }
    }
    fail("A104", current_key(field));
  }

  // Splits a parameter word into its parts. For edit 647, "ABCD(1|2,3<-5)" gives code "ABCD", key
  // fields "1|2" and the pair "3<-5", which fills field 3 from field 5 of the lookup block.
  void set_up_lookup(int field, int edit, const std::string& word, EditSpec& desc) {
    // Copies the routine's current value, so the routines must be registered before a load that
    // installs hooks.
    if (install_hooks) runtime_hooks().lookup_handler = hook_routines().lookup_handler;
    size_t open = word.find('(');
    // Without a parenthesis open is npos, and substr() then takes the whole word.
    std::string code = word.substr(0, open);
    if (code.size() < 4) fail("A104", current_key(field));
    code.resize(4);
    LookupFile& lf = lookup_for(code, edit);
    desc.lookup = &lf;

    std::string pairs;
    if (has_key_field_list(edit)) {
      if (open == std::string::npos) fail("A104", current_key(field));
      // Edit 646 has only the list, which ends at the parenthesis; the others end it at the first
      // comma, where the pairs begin.
      size_t stop = word.find(edit == 646 ? ')' : ',', open + 1);
      if (stop == std::string::npos) fail("A104", current_key(field));
      std::string list = word.substr(open + 1, stop - open - 1);
      // Refused rather than cut, since a shortened list would name a different key.
      if (list.size() > static_cast<size_t>(kTextParamSize)) fail("A104", current_key(field));
      std::snprintf(desc.text_param, sizeof desc.text_param, "%s", list.c_str());
      if (edit != 646) {
        size_t close = word.find(')', stop + 1);
        if (close == std::string::npos) fail("A104", current_key(field));
        pairs = word.substr(stop + 1, close - stop - 1);
      }
    } else if (has_copy_pairs(edit) && open != std::string::npos) {
      // Here the parentheses are optional: a bare code leaves pairs empty and the field has no
      // copies.
      size_t close = word.find(')', open + 1);
      if (close == std::string::npos) fail("A104", current_key(field));
      pairs = word.substr(open + 1, close - open - 1);
    }

    if (has_copy_pairs(edit)) {
      int count = 0;
      size_t pos = 0;
      while (pos < pairs.size()) {
        size_t comma = pairs.find(',', pos);
        if (comma == std::string::npos) comma = pairs.size();
        int a = 0, b = 0;
        // The target must be a field of the block being loaded and the source a valid field
        // number. The count is tested before the store below, so pairs cannot be overrun.
        if (!parse_pair(std::string_view(pairs).substr(pos, comma - pos), a, b) || a < 1 ||
            a > d.highest_field || b < 1 || b > kMaxFieldNo || count == kMaxCopyPairs) {
          fail("A104", current_key(field));
        }
        int offset = 0, width = 0;
        source_field(code, b, field, offset, width);
        desc.pairs[count].target = static_cast<int16_t>(a);
        desc.pairs[count].offset = static_cast<int16_t>(offset);
        ++count;
        // A lookup file may serve several fields, so the largest end and the highest field number
        // seen so far are kept.
        if (offset + width > lf.needed_reclen) lf.needed_reclen = static_cast<int16_t>(offset + width);
        if (b > lf.highest_scanned) lf.highest_scanned = static_cast<int16_t>(b);
        pos = comma + 1;
      }
      if (install_hooks) {
        runtime_hooks().record_read = hook_routines().lookup_copy_refresh;
        runtime_hooks().display = hook_routines().lookup_copy_refresh;
      }
    }
    // Back to the field being loaded, so the main loop goes on from there.
    rec.by_key(dict, current_key(field));
  }

  // Turns the current record into one entry. Even a field without room adds an entry, because the
  // field number has to remain the index.
  void add_field(int field) {
    int positions = 0, decimals = 0;
    int width = field_width_of(rec.width_text(), &positions, &decimals);
    char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(rec.kind())));
    if (width < 1 || width > kMaxFieldWidth) {
      // A field without room in the record: kept in its place like a missing number.
      add_gap();
      return;
    }
    // Uses the kind as written in the record, not the converted one, because the variant tells the
    // two cases apart.
    if (counts_in_record(rec.kind())) d.record_length += width;
    // Field 1 is the key by default; add_composite() replaces this length later.
    if (field == 1) d.key_length = width;

    EditSpec desc;
    int edit = rec.edit();
    desc.edit = static_cast<int16_t>(edit);
    if (keeps_positions(edit)) {
      // A width text of " 5.2" has 5 positions and a full width of 8, so 6 and 8 are stored.
      desc.int_positions = static_cast<int16_t>(positions + 1);
      desc.width = static_cast<int16_t>(width);
    }
    bool active = false;
    if (is_active_plain_edit(edit)) {
      active = true;
    } else if (is_parameterised_edit(edit)) {
      std::string word = last_word(rec.at(kDictNote3Offset, kDictNote3Size));
      if (word.empty()) {
        // The field stays usable but has no edit, and its kind remains upper case.
        desc.edit = 0;
      } else {
        active = true;
        if (edit == 601 || edit == 603 || edit == 638) {
          std::snprintf(desc.text_param, sizeof desc.text_param, "%.*s", kTextParamSize,
                        word.c_str());
        } else if (edit == 602) {
          // Edit 602 has no copy pairs, so the first pair holds its two numbers: "1-20" stores 1
          // and 20. A part that cannot be read stays 0.
          int low = 0, high = 0;
          std::sscanf(word.c_str(), "%d-%d", &low, &high);
          desc.pairs[0].target = static_cast<int16_t>(low);
          desc.pairs[0].offset = static_cast<int16_t>(high);
        } else {
          set_up_lookup(field, edit, word, desc);
        }
      }
    }
    // A lower-case kind marks an active edit. This comes after the record length was counted, so
    // it does not affect that sum.
    if (active) kind = static_cast<char>(std::tolower(static_cast<unsigned char>(kind)));
    add_entry(width, kind, desc);
  }

  // Adds the composite key as an entry after the last field. It must run after all fields are
  // added, since it reads their widths.
  void add_composite(const DictRecord& composite) {
    int width = 0;
    // The variant takes the width from the dictionary record; otherwise it is the sum of the key
    // fields, so widths 4 and 6 give 10.
    if (g_lookup_variant) {
      width = field_width_of(composite.width_text());
    } else {
      for (int k = 1; k <= d.key_field_count; ++k) width += widths[k];
    }
    if (width < 1 || width > 255) fail("A101", "");
    if (counts_in_record(composite.kind())) d.record_length += width;
    d.key_length = width;
    EditSpec desc;
    desc.edit = static_cast<int16_t>(composite.edit());
    // Field numbers 1 to highest_field are filled by now, so this index is highest_field + 1.
    d.composite_entry = static_cast<int>(d.fields.size());
    add_entry(width, static_cast<char>(std::toupper(static_cast<unsigned char>(composite.kind()))),
              desc);
  }

  void run() {
    // Room for the fields and for three more: the prefix, the composite key and the closing entry.
    d.fields.reserve(d.highest_field + 3);
    d.edits.reserve(d.highest_field + 3);
    EditSpec none;
    // The record prefix takes index 0, so field n is found at index n.
    add_entry(kRecordPrefixWidth, 'I', none);

    DictRecord composite;
    bool have_composite = false;
    int last = 0;
    // A blank number sorts before "  1", which places the file at the start of the block whether
    // or not such a record exists.
    rec.by_key(dict, block + "   ");
    while (rec.next(dict) == 0 && rec.block() == block) {
      int field = field_number_of(rec.at(kDictFieldNoOffset, kDictFieldNoSize));
      if (field == 0) continue;
      if (field == kCompositeKeyFieldNo) {
        // Copied, as rec moves on. Its entry waits until the key fields are loaded.
        composite = rec;
        have_composite = true;
        continue;
      }
      // Numbers that repeat or fall back are ignored, so the first record of a number wins.
      if (field > d.highest_field || field <= last) continue;
      // Fields 1, 2 and 5 get gaps at 3 and 4, which keeps field 5 at index 5.
      while (last + 1 < field) {
        add_gap();
        ++last;
      }
      add_field(field);
      last = field;
    }
    // Fills the table up to highest_field even if the reads stopped early, since later code
    // indexes up to that number.
    while (last < d.highest_field) {
      add_gap();
      ++last;
    }
    if (d.composite && have_composite) add_composite(composite);

    // One buffer for every text, each width + 1, in entry order.
    size_t total = 0;
    // Widths 4 and 6 need 5 + 7 = 12 bytes, one NUL for each text.
    for (const FieldDesc& f : d.fields) total += f.length + 1u;
    try {
      d.text.reset(new char[total]);
    } catch (const std::bad_alloc&) {
      fail("A102", "file structure");
    }
    char* p = d.text.get();
    for (FieldDesc& f : d.fields) {
      f.buffer = p;
      std::memset(p, ' ', f.length);
      p[f.length] = '\0';
      p += f.length + 1;
    }
    // The closing entry has length 0 and no buffer, and is added after the layout so that it takes
    // no space. edits gets one too, to stay the same size.
    d.fields.push_back(FieldDesc{nullptr, 0, 0});
    d.edits.push_back(EditSpec{});

    // Points into the shared text buffer, so it is valid only as long as the loaded tables are.
    d.key_text = d.composite ? d.fields[d.composite_entry].buffer : d.fields[1].buffer;
    // If field 1 is a gap there is no key, although key_text still points at the gap's 1-character
    // text.
    if (!d.composite && d.edits[1].gap) d.key_length = 0;

    // Composite lookup keys: their length is the length of the key built from blank fields.
    for (LookupFile& lf : d.lookups) {
      if (lf.keylen != -1) continue;
      for (size_t k = 1; k + 1 < d.edits.size(); ++k) {
        const EditSpec& e = d.edits[k];
        if (e.lookup == &lf && has_key_field_list(e.edit)) {
          // Needs the blank buffers laid out above: key fields of widths 4 and 6 give a length of
          // 10. build_lookup_key() reads dictionary(), so d has to be that same object.
          lf.keylen = static_cast<int16_t>(build_lookup_key(e.text_param).size());
          break;
        }
      }
    }
  }
};

// Returns the tables to their empty state but leaves the block code and the two main files alone.
// It makes no close call for the lookup files it drops.
void clear_tables(Dictionary& d) {
  d.fields.clear();
  d.edits.clear();
  d.text.reset();
  d.lookups.clear();
  d.highest_field = 0;
  d.key_field_count = 1;
  d.composite = false;
  d.composite_entry = 0;
  // Starts at the prefix width because the loader only adds field widths to it.
  d.record_length = kRecordPrefixWidth;
  d.key_length = 0;
  d.key_text = nullptr;
  d.positions_offset = kRecordPrefixWidth;
}

void load_into(Dictionary& d, const std::string& block, bool install_hooks) {
  clear_tables(d);
  std::snprintf(d.block_code, sizeof d.block_code, "%-4.4s", block.c_str());
  Loader loader{d, d.dict_file, install_hooks, d.block_code, {}, {}};
  try {
    // Must come before run(), which sizes and numbers the entries by highest_field.
    loader.find_extent();
    loader.run();
  } catch (const std::bad_alloc&) {
    // Gives both callers one error type to handle. The argument tells whether memory ran out
    // before or after the first entry was made.
    throw DictionaryError{"A102", d.fields.empty() ? "file dictionary" : "edit dictionary"};
  }
}

}  // namespace

Dictionary& dictionary() {
  static Dictionary d;
  return d;
}

void free_dictionary() {
  Dictionary& d = dictionary();
  // The lookup files are closed first, because clear_tables() destroys the entries that hold them.
  for (LookupFile& lf : d.lookups) close_indexed(lf.file);
  clear_tables(d);
}

// Also forgets the block code and replaces both file objects. Unlike free_dictionary() it makes no
// close_indexed() call, so open files should be closed beforehand.
void dictionary_reset() {
  Dictionary& d = dictionary();
  clear_tables(d);
  d.block_code[0] = '\0';
  d.data_file = IxFile{};
  d.dict_file = IxFile{};
}

// Has to be set before a load: the flag is read only while the tables are built, and changing it
// later does not alter them.
void set_dictionary_lookup_variant(bool on) { g_lookup_variant = on; }

// "12.2" means 12 positions and 2 decimals, with one more character for the point: 12 + 2 + 1 =
// 15. " 8" gives 8, and a blank text gives 0, which add_field() turns into a gap.
int field_width_of(std::string_view width_text, int* positions, int* decimals) {
  std::string text(width_text);
  int ww = 0, dd = 0;
  std::sscanf(text.c_str(), "%2d.%1d", &ww, &dd);
  if (positions != nullptr) *positions = ww;
  if (decimals != nullptr) *decimals = dd;
  return dd == 0 ? ww : ww + dd + 1;
}

void dictionary_fatal(const char* code, const std::string& argument) {
  show_message(code, argument);
  fatal(kFatalQuit);
}

// Takes the block from the call block, so that record must be loaded first. Shows its progress on
// the screen and installs the runtime hooks.
void load_dictionary() {
  screen_control(24, 1, 0, kOpClearLine);
  show_text(24, 27, "Loading File Structures...");
  Dictionary& d = dictionary();
  open_named_file(kDictionaryFileCode, d.dict_file, kDictRecordLength, kDictKeyLength, "TXT",
                  "ISI");
  std::string block = cb_block_id();
  // Only the first 4 characters of the identifier name the block; a shorter one is padded, as the
  // keys need.
  block.resize(4, ' ');
  try {
    load_into(d, block, true);
  } catch (const DictionaryError& e) {
    // Closed before the fatal call, so that the close does not depend on control coming back here.
    close_indexed(d.dict_file);
    dictionary_fatal(e.code.c_str(), e.argument);
  }
  close_indexed(d.dict_file);
}

// Loads without the progress line and without setting hooks, and returns failures as text. When
// the dictionary file cannot be registered it returns before the tables are touched, so an earlier
// load stays in them.
bool load_dictionary_quiet(const std::string& block_code, std::string& error) {
  Dictionary& d = dictionary();
  const IxFileState& fs = ixfile_state();
  std::string path = system_directory() + file_name_prefix() + kDictionaryFileCode;
  if (register_indexed(d.dict_file, path, kDictRecordLength, kDictKeyLength, "TXT", "ISI") !=
      0) {
    error = "S001 " + fs.failed_path;
    return false;
  }
  bool ok = true;
  try {
    std::string block = block_code;
    block.resize(4, ' ');
    load_into(d, block, false);
  } catch (const DictionaryError& e) {
    // Code and argument are joined by a blank, as in "A103 ABCD"; an empty argument adds nothing.
    error = e.code + (e.argument.empty() ? "" : " " + e.argument);
    // A fatal error raised during the load is also caught here and becomes an error text.
    ok = false;
  } catch (const RestartSignal& s) {
    error = "fatal " + std::to_string(s.status);
    ok = false;
  }
  close_indexed(d.dict_file);
  // Drops a half-built set of tables, so that a failed load leaves them empty.
  if (!ok) clear_tables(d);
  return ok;
}

// Joins the key fields' current texts into the composite entry's buffer. Does nothing when the
// block has no composite key.
void build_composite_key() {
  Dictionary& d = dictionary();
  if (!d.composite || d.key_text == nullptr) return;
  std::string key;
  for (int k = 1; k <= d.key_field_count && k < static_cast<int>(d.edits.size()); ++k) {
    if (d.edits[k].gap) continue;
    // Each field is taken at its full width, blanks included, so that the later parts keep their
    // place in the key.
    key.append(d.fields[k].buffer, d.fields[k].length);
  }
  size_t width = d.fields[d.composite_entry].length;
  // Cuts or pads to the entry's width, which under the lookup variant need not equal the sum of
  // the fields.
  key.resize(width, ' ');
  std::memcpy(d.key_text, key.data(), width);
  // The layout in run() gave each text one byte beyond its width for this NUL.
  d.key_text[width] = '\0';
}

// Joins the texts of up to four fields named as "2|5". Unlike build_composite_key() it takes each
// text only up to its NUL, so the result may be shorter than the field widths.
std::string build_lookup_key(std::string_view key_fields) {
  Dictionary& d = dictionary();
  int numbers[4] = {0, 0, 0, 0};
  std::string list(key_fields);
  std::sscanf(list.c_str(), "%d|%d|%d|%d", &numbers[0], &numbers[1], &numbers[2], &numbers[3]);
  std::string key;
  for (int i = 0; i < 4; ++i) {
    int k = numbers[i];
    // Numbers that were not read stay 0, so the first 0 after the first place ends the list.
    if (i > 0 && k == 0) break;
    // Unknown numbers are passed over. The bound by highest_field also keeps out the composite key
    // and the closing entry.
    if (k < 1 || k > d.highest_field || k >= static_cast<int>(d.fields.size())) continue;
    if (d.edits[k].gap || d.fields[k].buffer == nullptr) continue;
    key.append(d.fields[k].buffer, std::strlen(d.fields[k].buffer));
  }
  return key;
}

void build_lookup_key(const char* key_fields, char* result, size_t size) {
  if (size == 0) return;
  std::string key = build_lookup_key(std::string_view(key_fields));
  // A key that does not fit is cut to size - 1 characters and still ends in NUL.
  std::snprintf(result, size, "%s", key.c_str());
}

// Writes a field's first and last position in the record into the entry being shown, for a loaded
// block that has the kSelf fields. It keeps a running offset between calls, so the entries must be
// visited in field order.
int dictionary_positions_hook() {
  Dictionary& d = dictionary();
  auto text_of = [&](int k) -> char* {
    // An absent field or the closing entry gives a null pointer, and the positions are then left
    // alone.
    if (k >= static_cast<int>(d.fields.size()) || d.fields[k].length == 0) return nullptr;
    return d.fields[k].buffer;
  };
  char* number = text_of(kSelfFieldNo);
  char* kind = text_of(kSelfKind);
  char* width = text_of(kSelfWidth);
  char* start = text_of(kSelfStart);
  char* end = text_of(kSelfEnd);
  if (number != nullptr && kind != nullptr && width != nullptr && start != nullptr &&
      end != nullptr) {
    // Field 1 restarts the running offset, so a new block does not continue from the previous one.
    if (std::strncmp(number, "  1", 3) == 0) d.positions_offset = kRecordPrefixWidth;
    auto put = [&](int k, char* buf, const char* text) {
      int w = d.fields[k].length;
      // Blanks the field before copying, so a shorter text leaves nothing of the old one; a longer
      // text is cut to the field's width.
      std::memset(buf, ' ', w);
      std::memcpy(buf, text, std::min<size_t>(std::strlen(text), static_cast<size_t>(w)));
      buf[w] = '\0';
    };
    char k = static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0])));
    if (is_stored_upper(k)) {
      int w = field_width_of(std::string_view(width, std::strlen(width)));
      char first[16], last[16];
      // Positions count from 1: at offset 20 a field of width 5 shows 21 and 25, and the next one
      // starts at 26. The remainder keeps the text at 3 digits, so 1004 shows as "  4".
      std::snprintf(first, sizeof first, "%3d", (d.positions_offset + 1) % 1000);
      d.positions_offset += w;
      std::snprintf(last, sizeof last, "%3d", d.positions_offset % 1000);
      put(kSelfStart, start, first);
      put(kSelfEnd, end, last);
    } else {
      // A kind that is not stored takes no room, so its positions are blank and the offset stays.
      put(kSelfStart, start, "   ");
      put(kSelfEnd, end, "   ");
    }
  }
  // Runs even when no positions were written, if the routine is registered.
  if (hook_routines().lookup_copy_refresh != nullptr) hook_routines().lookup_copy_refresh();
  return 1;
}

RuntimeHooks& runtime_hooks() {
  static RuntimeHooks hooks;
  return hooks;
}

// The routines that a load may install, kept apart from the hooks in force: runtime_hooks_reset()
// clears the hooks but leaves these registered for the next load.
HookRoutines& hook_routines() {
  static HookRoutines routines;
  return routines;
}

void runtime_hooks_reset() { runtime_hooks() = RuntimeHooks{}; }

}  // namespace dbs
