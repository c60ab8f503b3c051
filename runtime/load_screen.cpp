/*
 * Picks a screen format, either the one named in the call block or one the user types or steps to,
 * and turns its stored records into the runtime's item table, history list and settings.
 * load_screen settles the selection mode and runs attempt in a loop; attempt prompts, opens both
 * files the first time round, checks the password and converts the records. A load problem travels
 * as a thrown LoadFailure, which the loop turns into a retry or the final exit. Leaving by key or
 * by exhausted attempts goes through leave, which closes the files before the restart point.
 * Results and file handles live in the shared RuntimeState.
 */
#include "runtime/load_screen.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "storage/fatal.h"
#include "terminal/field_input.h"
#include "storage/ixfile.h"
#include "sysfiles/messages.h"
#include "program/print_route.h"
#include "terminal/screen.h"
#include "sysfiles/screen_format.h"
#include "program/status_screens.h"
#include "runtime/process_routines.h"
#include "runtime/runtime_state.h"
#include "sysfiles/named_file.h"
#include "platform/text.h"

namespace dbrun {

namespace {

using dbs::FieldDesc;
using dbs::ScreenFormatRecord;

constexpr int kNameWidth = dbs::kSfNameWidth;
constexpr int kAttempts = 3;

// A load attempt that did not give a screen. `final` ends the run without a further attempt.
struct LoadFailure {
  // True makes load_screen set its attempt count straight to kAttempts, so that even mode 'N' does
  // not prompt again.
  bool final = false;
};

using plat::rtrim;

std::string user_name() { return dbs::cb_user_name(); }

// Shows the message, then unwinds to the catch in load_screen. Items already added stay in the
// tables, and the next attempt resets the counts before filling them.
[[noreturn]] void fail_with(const char* code, const std::string& extra, bool final = false) {
  dbs::show_message(std::string_view(code), std::string_view(extra));
  throw LoadFailure{final};
}

void close_files(RuntimeState& rt) {
  dbs::close_indexed(rt.screen_file);
  dbs::close_indexed(rt.dict_file);
}

// Leaves load_screen through the restart point with its files closed.
[[noreturn]] void leave(RuntimeState& rt, int status) {
  // Closing comes first because fatal does not return here. On F1 at the very first prompt this
  // runs before attempt has opened either file.
  close_files(rt);
  dbs::fatal(status);
}

void clear_row24() { dbs::screen_control(24, 1, 0, dbs::kOpClearLine); }

// A dictionary record read whole: a field holds at most 255 characters, so the record is
// two adjacent halves, the second unpacked over the NUL the first left behind.
struct DictRecord {
  // The extra byte takes the NUL behind the second half.
  char rec[dbs::kDictRecordLength + 1] = {};
  FieldDesc fields[3];
  DictRecord() {
    constexpr int half = dbs::kDictRecordLength / 2;
    fields[0] = {rec, half, 'I'};
    fields[1] = {rec + half, dbs::kDictRecordLength - half, 'I'};
    fields[2] = {nullptr, 0, 0};
  }
  std::string text(int offset, int size) const { return std::string(rec + offset, size); }
};

void add_item(RuntimeState& rt, const std::string& text) {
  // Checked here as well as in the loop over the records, because one field record can add two
  // items, the field and its prompt.
  if (rt.item_count >= kMaxScreenItems) fail_with("A019", "");
  std::snprintf(rt.items[rt.item_count], sizeof rt.items[0], "%.*s", kScreenItemSize,
                text.c_str());
  ++rt.item_count;
}

// Fixed five-digit form for on-screen positions, so row 5, column 10 gives "05010" and the text
// after it starts at a known offset.
std::string position(int row, int col) {
  char buf[24];  // room for any two ints, so no value is ever cut
  std::snprintf(buf, sizeof buf, "%02d%03d", row, col);
  return buf;
}

// Joins a field item with the field's dictionary record.
void add_field_item(RuntimeState& rt, const ScreenFormatRecord& r) {
  // The key is the four-character block code followed by the field number as stored in the format
  // record; it depends on load_screen having padded block_code to four.
  std::string key = rt.block_code + std::string(r.field_number, dbs::kSfFieldNumberWidth);
  DictRecord d;
  if (dbs::read_by_key(rt.dict_file, d.fields, key.c_str()) != 0) fail_with("A023", key, true);

  std::string def = d.text(dbs::kDictDefaultOffset, dbs::kDictDefaultSize);
  // A default starting with '*' stands for the call block's date, joined as month, day, year; the
  // rest of the stored default is then ignored.
  if (def[0] == '*') def = dbs::cb_month() + dbs::cb_day() + dbs::cb_year();
  def = rtrim(def);

  char item[kScreenItemSize + 8];
  // Layout: kind, row (2), column (3), field number (3), entry option (2), history flag, override
  // flag, default (up to 15). A 'V' field 7 at row 5, column 10 therefore starts "V05010007". The
  // default comes last because it is the one part of varying length.
  std::snprintf(item, sizeof item, "%c%s%03d%.2s%c%c%.15s", r.kind[0],
                position(dbs::sf_number(r.field_row), dbs::sf_number(r.field_col)).c_str(),
                dbs::sf_number(r.field_number), d.rec + dbs::kDictEntryOptionOffset,
                d.rec[dbs::kDictHistoryOffset], d.rec[dbs::kDictOverrideOffset], def.c_str());
  add_item(rt, item);

  if (d.rec[dbs::kDictHistoryOffset] == 'Y') {
    if (rt.history_count >= kMaxHistoryFields) fail_with("A040", user_name());
    // An entry is the three-character field number followed by up to eight characters of the
    // dictionary name.
    std::snprintf(rt.history[rt.history_count], sizeof rt.history[0], "%.3s%.8s",
                  r.field_number, d.rec + dbs::kDictNameOffset);
    ++rt.history_count;
  }

  // A zero row or column means the field has no prompt on this screen.
  int prow = dbs::sf_number(r.prompt_row), pcol = dbs::sf_number(r.prompt_col);
  if (prow > 0 && pcol > 0) {
    std::string text = rtrim(r.text);
    // The screen's own prompt text wins; the dictionary's prompt is used just when the screen
    // leaves it blank.
    if (text.empty()) text = rtrim(d.text(dbs::kDictPromptOffset, dbs::kDictPromptSize));
    if (!text.empty()) add_item(rt, "P" + position(prow, pcol) + text);
  }
}

// True when dbrun would offer no command of the screen (Process only with process routines).
bool offers_no_command(const ScreenSettings& s) {
  for (int i = 0; i < kCommandCount; ++i) {
    // An allowed Process command does not count in dbrun without installed routines, so a screen
    // offering nothing else is treated as offering no command.
    if (i == kProcessCommand && !is_lookup() && !process_routines_installed()) continue;
    if (s.allowed[i] == 'Y') return false;
  }
  return true;
}

// The screen list of F5 at the name prompt: offers the block's screens from the name typed so
// far on, one at a time. Returns the chosen name, or empty when none was chosen; `password`
// gets the password typed for a protected screen.
std::string screen_list(RuntimeState& rt, const std::string& typed, char* password) {
  ScreenFormatRecord rec;
  dbs::screen_format_clear(rec);
  // These descriptors point into rec, so each read below replaces the record that the loop looks
  // at.
  FieldDesc fields[dbs::kSfFieldListSize];
  dbs::screen_format_fields(rec, fields);

  char key[dbs::kScreenFormatKeyLength + 8];
  std::snprintf(key, sizeof key, "%s%s  1", rt.block_code.c_str(), typed.c_str());
  clear_row24();
  dbs::show_text(24, 27, "Use Screen ");
  char reply[2] = "N";

  // A record under exactly the position key is offered first; read_next goes on after it.
  bool have = dbs::read_by_key(rt.screen_file, fields, key) == 0;
  if (!have) have = dbs::read_next(rt.screen_file, fields) == 0;
  for (; have; have = dbs::read_next(rt.screen_file, fields) == 0) {
    // Keys begin with the block code, so the first record of another block ends the list.
    if (std::string_view(rec.block_id, dbs::kSfBlockWidth) != rt.block_code) break;
    // Just the 'C' records, which carry a screen's name and password, are offered; item records
    // are stepped over.
    if (rec.kind[0] != 'C') continue;
    dbs::set_attr_flags(dbs::kAttrReverse);
    dbs::show_text(24, 38, rec.name);
    dbs::set_attr_flags(0);
    dbs::show_text(0, 0, "?   ");
    dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldUpper | dbs::kFieldRestore);
    // Any reply but 'Y' moves on to the next screen.
    if (reply[0] != 'Y') continue;
    std::string chosen(rec.name, kNameWidth);
    if (rtrim(std::string_view(rec.password, dbs::kSfPasswordWidth)).size() > 0) {
      clear_row24();
      dbs::show_text(24, 30, "Password: ");
      dbs::field_input(0, 0, password, dbs::kFieldNoEcho);
    }
    clear_row24();
    return chosen;
  }
  return {};
}

// One attempt (the numbered steps of a load). Throws LoadFailure when it gives no screen.
void attempt(RuntimeState& rt, bool first_attempt) {
  const bool lookup = is_lookup();
  if (!lookup) {
    dbs::fkey_bind_abandon(5);
  }
  // Clears an earlier F5 press, which would otherwise be taken as a request for the list after the
  // name prompt.
  dbs::fkey_table()[5].pressed = false;

  char name[kNameWidth + 1];
  char password[kNameWidth + 1];
  // Starts blank because screen_list leaves it untouched for a screen without a password, and the
  // comparison further down then matches blank against blank.
  std::snprintf(password, sizeof password, "%*s", kNameWidth, "");
  bool list_asked = false;
  if (rt.selection_mode == 'N') {
    std::snprintf(name, sizeof name, "%*s", kNameWidth, "");
    dbs::set_cb_screen_name(name);
    clear_row24();
    dbs::show_text(24, 17, "Enter Screen Format Name & Password:");
    dbs::fkey_bind_abandon(1);
    dbs::field_input(24, 55, name, 0);
    if (dbs::fkey_table()[1].pressed) leave(rt, 3);
    // F5 skips the password prompt here, since the screen is not chosen yet; screen_list asks for
    // it when the chosen screen has one.
    list_asked = !lookup && dbs::fkey_table()[5].pressed;
    dbs::show_text(0, 0, " ");
    if (!list_asked) {
      dbs::field_input(0, 0, password, dbs::kFieldNoEcho);
      if (dbs::fkey_table()[1].pressed) leave(rt, 3);
    }
    dbs::fkey_unbind(1);
  } else {
    std::snprintf(name, sizeof name, "%-*.*s", kNameWidth, kNameWidth,
                  dbs::cb_screen_name().c_str());
  }
  dbs::fkey_unbind(5);

  // Later attempts reuse the open handles, which stay open until leave or the end of load_screen
  // closes them.
  if (first_attempt) {
    dbs::open_named_file(dbs::kScreenFormatCode, rt.screen_file, dbs::kScreenFormatRecordLength,
                         dbs::kScreenFormatKeyLength, "TXT", "ISI");
    dbs::open_named_file(dbs::kDictionaryFileCode, rt.dict_file, dbs::kDictRecordLength,
                         dbs::kDictKeyLength, "TXT", "ISI");
  }

  if (list_asked) {
    std::string typed(name, kNameWidth);
    // The list starts at the name typed so far (blank padded, so that it sorts first).
    std::string chosen = screen_list(rt, typed, password);
    // Stepping through the list without choosing uses up one of the three attempts, though no
    // message is shown.
    if (chosen.empty()) throw LoadFailure{};
    std::snprintf(name, sizeof name, "%s", chosen.c_str());
    dbs::set_cb_screen_name(name);
  } else if (rt.selection_mode == 'N') {
    dbs::set_cb_screen_name(name);
  }

  dbs::ScreenFormat format;
  dbs::ScreenReadResult found =
      dbs::read_screen_format(rt.screen_file, rt.block_code, name, format);
  if (found == dbs::ScreenReadResult::kMissing) fail_with("A021", user_name());
  if (rt.selection_mode == 'N') {
    std::string stored(kNameWidth, ' ');
    if (found == dbs::ScreenReadResult::kFound) {
      stored.assign(format.header.password, kNameWidth);
    } else {
      // The first record is not a header, so its password is read directly under position 1. If
      // that read fails, stored remains blank and just a blank password matches.
      ScreenFormatRecord rec;
      dbs::screen_format_clear(rec);
      FieldDesc fields[dbs::kSfFieldListSize];
      dbs::screen_format_fields(rec, fields);
      std::string key = dbs::screen_format_key(rt.block_code, name, 1);
      if (dbs::read_by_key(rt.screen_file, fields, key.c_str()) == 0) {
        stored.assign(rec.password, kNameWidth);
      }
    }
    if (stored != std::string(password, kNameWidth)) fail_with("A001", "");
  }
  // Tested after the password, so a wrong password on such a screen gives A001 and not A024.
  if (found == dbs::ScreenReadResult::kNotHeader) fail_with("A024", user_name());

  clear_row24();
  dbs::show_text(24, 32, "Loading Screen...");
  // Drops whatever a failed earlier attempt had put into the tables.
  rt.item_count = 0;
  rt.history_count = 0;

  const ScreenFormatRecord& h = format.header;
  std::memcpy(rt.settings.allowed, h.allowed, kCommandCount);
  rt.settings.allowed[kCommandCount] = '\0';
  rt.settings.new_restrict = h.new_restrict[0];
  rt.settings.restricted = h.restricted[0];
  rt.settings.destination = h.destination[0];
  // A header character of '3' gives 3; a blank or a letter gives 0.
  int digit = (h.destination[0] >= '0' && h.destination[0] <= '9') ? h.destination[0] - '0' : 0;
  if (dbs::open_print_dest(0, digit) != 0) dbs::open_print_dest(0, dbs::kDestScreen);

  for (const ScreenFormatRecord& r : format.items) {
    if (rt.item_count >= kMaxScreenItems) fail_with("A019", "");
    switch (r.kind[0]) {
      case 'P': {
        std::string text = rtrim(r.text);
        if (!text.empty()) {
          add_item(rt, "P" + position(dbs::sf_number(r.prompt_row), dbs::sf_number(r.prompt_col)) +
                           text);
        }
        break;
      }
      case 'S':
        add_item(rt, "S" + position(dbs::sf_number(r.prompt_row), dbs::sf_number(r.prompt_col)) +
                         std::string(r.field_number, dbs::kSfFieldNumberWidth));
        break;
      case 'V':
      case 'I':
        add_field_item(rt, r);
        break;
      default:
        break;
    }
  }
  // Blank prompts and records of other kinds add nothing, so a format with records can still end
  // up without items.
  if (rt.item_count == 0) fail_with("A017", user_name());
  if (!lookup && offers_no_command(rt.settings)) {
    clear_row24();
    dbs::show_text(24, 22, "This screen offers no commands. Sorry");
    char reply[2] = " ";
    dbs::field_input(24, dbs::kMessageReplyCol, reply, dbs::kFieldSingle | dbs::kFieldNoEcho);
    clear_row24();
    throw LoadFailure{};
  }
}

}  // namespace

int field_item_count() {
  const RuntimeState& rt = runtime_state();
  int n = 0;
  for (int i = 0; i < rt.item_count; ++i) {
    if (rt.items[i][0] == 'V' || rt.items[i][0] == 'I') ++n;
  }
  return n;
}

void load_screen() {
  RuntimeState& rt = runtime_state();
  rt.block_code = dbs::cb_block_id().substr(0, 4);
  // The code is used at a fixed width at the front of file keys and in comparisons, so a short one
  // is padded with blanks.
  rt.block_code.resize(4, ' ');
  const bool first_call = rt.load_calls == 0;
  ++rt.load_calls;
  // In mode 'Y' the name is fixed, so another call could just load the same screen again; it
  // leaves instead.
  if (rt.selection_mode == 'Y' && !first_call) dbs::fatal(dbs::kFatalLeaveScreen);
  // Decided once and kept in the runtime state, so the names that mode 'N' later writes into the
  // call block do not switch it to 'Y'.
  if (rt.selection_mode == ' ') {
    std::string screen = dbs::cb_screen_name();
    screen.resize(kNameWidth, ' ');
    rt.selection_mode = screen == std::string(kNameWidth, ' ') ? 'N' : 'Y';
  }

  int attempts = 0;
  for (;;) {
    try {
      attempt(rt, attempts == 0);
      break;
    } catch (const LoadFailure& f) {
      // In mode 'N' ordinary failures count 1, 2, 3, and the third falls through to the access
      // text. Mode 'Y' falls through at its first failure.
      attempts = f.final ? kAttempts : attempts + 1;
      if (rt.selection_mode == 'N' && attempts < kAttempts) continue;
    }
    // Must be set before leave, which does not return.
    dbs::set_cb_status(dbs::kStatusNoScreenOk);
    clear_row24();
    dbs::show_text(24, 11,
                   ("Please contact System Control for access authority, " + user_name()).c_str());
    dbs::screen_control(24, 1, 0, dbs::kOpPause | dbs::kOpClearLine);
    leave(rt, 1);
  }

  dbs::status_screen_state().keep_data = 'N';
  close_files(rt);
}

}  // namespace dbrun
