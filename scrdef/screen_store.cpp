/*
 * Moves a screen between its stored records and the item table. find_screen reads the records into
 * g_found and checks the password; load_screen_items then turns them into item texts, so it
 * depends on that earlier call. save_screen goes the other way, building one record per item
 * through record_of, and marks the slots whose records were removed. The stored sequence numbers
 * tie items to records, and the designer state carries the highest of them from load to save.
 */
#include "scrdef/screen_store.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "scrdef/design_items.h"
#include "sysfiles/messages.h"
#include "sysfiles/screen_format.h"
#include "terminal/screen.h"
#include "platform/text.h"

namespace scr {

namespace {

// The screen find_screen read last.
dbs::ScreenFormat g_found;

using plat::rtrim;

// A negative result becomes 0, which the item texts use for "none".
int number(const char* text) {
  const int v = dbs::sf_number(text);
  return v < 0 ? 0 : v;
}

// The stored record of a live item; `prompt` is the field's prompt entry for a field.
dbs::ScreenFormatRecord record_of(const std::string& item, const std::string* prompt) {
  // Automatic prompts are stored with blank text, which is how load_screen_items recognises them
  // and fetches the wording from the dictionary again.
  const dsg::DesignerState& st = dsg::designer_state();
  const int seq = item_sequence(item);
  if (is_field(item)) {
    int prow = item_row(*prompt), pcol = item_col(*prompt);
    // A prompt pushed below the last row leaves its field without one.
    if (prow > kLastLayoutRow) prow = pcol = 0;
    const std::string text =
        item_marker(*prompt) == kMarkerOverride && prow != 0 ? item_text(*prompt) : "";
    return dbs::make_field_item(st.block_id, st.name, seq, item_kind(item), item_row(item),
                                item_col(item), item_number(item), prow, pcol, text);
  }
  if (item_kind(item) == kKindSpecial) {
    dbs::ScreenFormatRecord rec =
        dbs::make_special_item(st.block_id, st.name, seq, item_row(item), item_number(item));
    // make_special_item is given no column, so it is set afterwards; loading reads it back from
    // the same place.
    dbs::sf_set_number(rec.prompt_col, dbs::kSfPromptColWidth, item_col(item));
    return rec;
  }
  return dbs::make_prompt_item(st.block_id, st.name, seq, item_row(item), item_col(item),
                               item_text(item));
}

}  // namespace

dsg::FormatLookup find_screen() {
  const dsg::DesignerState& st = dsg::designer_state();
  // Emptied first so that records of an earlier screen cannot remain after a failed read.
  g_found = dbs::ScreenFormat{};
  dsg::DesignerState& state = dsg::designer_state();
  switch (dbs::read_screen_format(state.format_file, st.block_id, st.name, g_found)) {
    case dbs::ScreenReadResult::kMissing:
      return dsg::FormatLookup::kMissing;
    case dbs::ScreenReadResult::kNotHeader:
      return dsg::FormatLookup::kNotHeader;
    case dbs::ScreenReadResult::kFound:
      break;
  }
  // The stored password fills a fixed width without a terminator, so the length is given and the
  // typed one is padded with blanks to match.
  std::string stored(g_found.header.password, dbs::kSfPasswordWidth);
  std::string typed = st.password;
  typed.resize(dbs::kSfPasswordWidth, ' ');
  return stored == typed ? dsg::FormatLookup::kFound : dsg::FormatLookup::kWrongPassword;
}

bool load_screen_items() {
  dsg::DesignerState& st = dsg::designer_state();
  // Filled separately and put in place only at the end, so a full table or a missing dictionary
  // record leaves the current items as they were.
  std::vector<std::string> table;
  int highest = 0;
  for (const dbs::ScreenFormatRecord& rec : g_found.items) {
    const int seq = number(rec.sequence);
    const char kind = rec.kind[0];
    const int prow = number(rec.prompt_row), pcol = number(rec.prompt_col);
    const std::string text = rtrim(rec.text);
    size_t need = kind == kKindEntry || kind == kKindDisplay ? 2 : 1;
    if (kind != kKindEntry && kind != kKindDisplay && kind != kKindPrompt &&
        kind != kKindSpecial) {
      continue;  // not an item this designer paints; its record is left alone
    }
    // A field needs room for both its entries: with 74 in the table a free prompt still fits, a
    // field does not.
    if (table.size() + need > static_cast<size_t>(kTableSize)) {
      dbs::show_message("A019", "");
      return false;
    }
    highest = std::max(highest, seq);
    if (need == 2) {
      const int field = number(rec.field_number);
      DictField dict;
      std::string key;
      if (!dictionary_field(field, dict, key)) {
        dbs::show_message("A023", key);
        return false;
      }
      table.push_back(field_item(seq, kind, number(rec.field_row), number(rec.field_col), field,
                                 dict.width));
      if (prow != 0 && pcol != 0) {
        table.push_back(text.empty() ? prompt_item(seq, kMarkerAutomatic, prow, pcol, dict.prompt)
                                     : prompt_item(seq, kMarkerOverride, prow, pcol, text));
      } else {
        // The placeholder keeps the rule that a prompt entry follows its field.
        table.push_back(prompt_item(seq, kMarkerOverride, 0, 0, ""));
      }
    } else if (kind == kKindPrompt) {
      table.push_back(prompt_item(seq, kMarkerFree, prow, pcol, text));
    } else {
      table.push_back(special_item(seq, prow, pcol, number(rec.field_number)));
    }
  }
  screen_design().items = table;
  st.highest_stored = highest;
  // New numbers continue from here: after a highest of 40 the next item gets 45.
  st.last_sequence = highest;
  return true;
}

// Deals the fields' existing numbers out again by position; the entries stay where they are, and
// free prompts and special displays keep their numbers. Fields numbered 5, 15, 20 on rows 8, 4, 6
// become 20, 5, 15.
void sort_fields_by_position() {
  std::vector<std::string>& items = screen_design().items;
  std::vector<size_t> fields;
  std::vector<int> numbers;
  for (size_t i = 0; i < items.size(); ++i) {
    if (is_field(items[i])) {
      fields.push_back(i);
      numbers.push_back(item_sequence(items[i]));
    }
  }
  std::sort(numbers.begin(), numbers.end());
  // Comparing text works because the digits are zero-padded: "08005" sorts before "10002". Fields
  // at equal positions keep their table order.
  std::stable_sort(fields.begin(), fields.end(), [&](size_t a, size_t b) {
    // Characters 6 to 10: row "%02d" then column "%03d".
    return items[a].compare(5, 5, items[b], 5, 5) < 0;
  });
  for (size_t k = 0; k < fields.size(); ++k) {
    char seq[8];
    std::snprintf(seq, sizeof seq, "%03d", numbers[k]);
    items[fields[k]].replace(0, 3, seq);
    items[fields[k] + 1].replace(0, 3, seq);
  }
}

bool save_screen() {
  dsg::DesignerState& st = dsg::designer_state();
  const char sort = dsg::ask(23, 20, "Do you want to sort in row/col order? ", 'N');
  // F1 leaves before anything is sorted or written.
  if (sort == 0) return false;
  if (sort == 'Y') sort_fields_by_position();
  dsg::prompt_row23(27, "Screen is being saved ...");

  ScreenDesign& design = screen_design();
  std::vector<std::string>& items = design.items;
  dbs::ScreenSave save;
  save.block_id = st.block_id;
  save.name = st.name;
  save.password = st.password;
  save.new_format = st.new_format;
  save.highest_stored = st.highest_stored;
  save.rewrite_all = design.renumbered;

  std::vector<dbs::ScreenSaveItem> records;
  // Prompt entries and removed slots yield no record, so positions differ: a field, its prompt and
  // a free prompt give two records, owned by entries 0 and 2.
  std::vector<size_t> owners;  // the table entry (the field entry of a field) per record
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    if (item_kind(item) == kKindRemoved || is_field_prompt(item)) continue;
    dbs::ScreenSaveItem rec;
    if (is_live(item)) {
      rec.record = record_of(item, is_field(item) ? &items[i + 1] : nullptr);
    } else {
      // Only the number of a deleted item matters: its record goes.
      rec.record = dbs::make_prompt_item(st.block_id, st.name, item_sequence(item), 0, 0, "");
      rec.live = false;
    }
    records.push_back(rec);
    owners.push_back(i);
  }
  const std::vector<bool> removed = dbs::save_screen_items(st.format_file, save, records);
  for (size_t k = 0; k < removed.size(); ++k) {
    if (!removed[k]) continue;
    const size_t i = owners[k];
    const bool field = is_field(items[i]);
    set_item_kind(items[i], kKindRemoved);
    if (field) set_item_kind(items[i + 1], kKindRemoved);
  }
  // The store now matches the table, so the next save starts from this state.
  st.new_format = false;
  design.renumbered = false;
  st.highest_stored = st.last_sequence;
  dsg::flash(23, 27, "Screen saved successfully");
  return true;
}

}  // namespace scr
