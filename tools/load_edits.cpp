/*
 * Checks and normalises one loaded record at a time by running it through the runtime's own field
 * edits. open_load_edits fills the program-wide dictionary and registers the lookup files the
 * edits read. edit_record then unpacks a record into the dictionary's field buffers, edits those
 * and packs them back. Both work on shared state, so open_load_edits must have succeeded first,
 * only one block can be active, and close_load_edits ends the session.
 */
#include "tools/load_edits.h"

#include <cctype>
#include <cstring>

#include "runtime/field_edits.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "storage/ixfile.h"
#include "tools/installation.h"
#include "platform/text.h"

namespace dbtool {

namespace {

constexpr int kDateEdit = 238;
constexpr int kDateWidth = 6;

// One pair of a stored date: "%2d" of a number 0..99, so " 7" or "42" but never "07".
bool stored_pair(std::string_view p, int& value, bool& blank_filled) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (p[0] == ' ' && digit(p[1])) {
    value = p[1] - '0';
    blank_filled = true;
    return true;
  }
  // A leading zero is turned down here because "%2d" never prints one, while " 0" passes above as
  // 0.
  if (digit(p[0]) && p[0] != '0' && digit(p[1])) {
    value = (p[0] - '0') * 10 + (p[1] - '0');
    return true;
  }
  return false;
}

// True when `text` is exactly the stored form "%2d%2d%2d" of a year, a month 1..12 and a day
// 1..31; `blank_filled` tells whether a pair is written with a leading blank.
bool stored_date(std::string_view text, bool& blank_filled) {
  // May be left true even when the text fails as a date, so it counts only together with a true
  // result. "80 3 7" gives 80, 3, 7 and true; "991231" leaves it false.
  blank_filled = false;
  if (text.size() != kDateWidth) return false;
  int year = 0, month = 0, day = 0;
  return stored_pair(text.substr(0, 2), year, blank_filled) &&
         stored_pair(text.substr(2, 2), month, blank_filled) &&
         stored_pair(text.substr(4, 2), day, blank_filled) && month >= 1 && month <= 12 &&
         day >= 1 && day <= 31;
}

}  // namespace

bool open_load_edits(const std::string& prefix, const std::string& code, std::string& error) {
  // load_dictionary_quiet receives only the code, so directory and prefix must be in the call
  // block before it runs.
  dbs::reset_call_block();
  dbs::set_cb_system_dir("SYS\\");
  dbs::set_cb_prefix(prefix);
  std::string block = code;
  block.resize(dbs::kCbBlockIdLength - 1, ' ');
  dbs::set_cb_block_id(block);
  dbs::set_cb_status(dbs::kStatusCallBlock);
  dbs::dictionary_reset();
  if (!dbs::load_dictionary_quiet(code, error)) {
    error = "the dictionary of " + code + " cannot be loaded for its edits (" + error + ")";
    return false;
  }
  // Taken by reference because the file manager keeps a pointer to lf.file until it is closed; a
  // copy would leave that pointer dangling.
  for (dbs::LookupFile& lf : dbs::dictionary().lookups) {
    const std::string lookup(lf.code, strnlen(lf.code, 4));
    FilePair pair = find_pair(".", prefix, lookup);
    if (!pair.problem.empty()) {
      error = "the lookup block " + lookup + " of a field edit cannot be found: " + pair.problem;
      close_load_edits();
      return false;
    }
    // A negative key length in the lookup entry means it sets none, and the pair's own is used.
    const int keylen = lf.keylen >= 0 ? lf.keylen : pair.keylen;
    if (dbs::register_indexed(lf.file, pair.path, lf.needed_reclen, keylen, "TXT", "ISI") != 0) {
      error = "the lookup block " + lookup + " cannot be opened (" +
              dbs::ixfile_state().failed_path + ")";
      close_load_edits();
      return false;
    }
  }
  return true;
}

bool edit_record(const BlockLayout& layout, const std::vector<bool>& given, std::string& record,
                 EditRefusal& refusal) {
  dbs::Dictionary& d = dbs::dictionary();
  if (static_cast<int>(record.size()) != d.record_length) return true;
  char* buffer = dbs::record_buffer();
  std::memcpy(buffer, record.data(), record.size());
  dbs::unpack_record(d.fields.data());
  // Fields count from 1, and the last entry of the list is never edited.
  for (int k = 1; k <= d.highest_field && k + 1 < static_cast<int>(d.fields.size()); ++k) {
    if (k >= static_cast<int>(given.size()) || !given[static_cast<size_t>(k)]) continue;
    const LayoutField* lf = layout.field(k);
    dbs::FieldDesc& f = d.fields[static_cast<size_t>(k)];
    if (lf == nullptr || lf->offset < 0 || lf->width != f.length || d.edits[k].gap) continue;
    // The field is reached: it holds the caller's value, whatever an earlier lookup copied.
    std::memcpy(f.buffer, record.data() + lf->offset, f.length);
    f.buffer[f.length] = '\0';
    const dbs::EditSpec& e = d.edits[static_cast<size_t>(k)];
    // The caller's value is already in place, so a field without an edit to run still stores it.
    if (e.edit == 0 || !std::islower(static_cast<unsigned char>(f.kind))) continue;
    const std::string before(f.buffer, f.length);
    bool blank_filled = false;
    const bool is_stored_date = e.edit == kDateEdit && stored_date(before, blank_filled);
    if (is_stored_date && blank_filled) continue;
    dbs::EditOutcome outcome = dbs::apply_edit({.field = k, .command = 'A'});
    if (outcome.accepted()) continue;
    // A refused edit may have changed the buffer, and the kept value must be the one given.
    std::memcpy(f.buffer, before.data(), before.size());
    if (is_stored_date || lf->override_flag == 'N') continue;
    refusal.field = k;
    refusal.value = plat::trim(before);
    refusal.code = std::string(outcome.code, 4);
    refusal.argument = outcome.argument;
    return false;
  }
  // Built after the loop, since edits can change the fields it draws on.
  if (d.composite) dbs::build_composite_key();
  dbs::pack_record(d.fields.data());
  record.assign(buffer, record.size());
  return true;
}

void close_load_edits() { dbs::free_dictionary(); }

}  // namespace dbtool
