/*
 * Shows two full-screen displays reached from a running program: the user's status with its
 * editable preferences, and the dictionary's description of one field. Both run the end-of-command
 * hook, save five function-key entries, rebind them while the screen is up and put them back on
 * every way out. They take their input from the shared StatusScreenState, and the status screen
 * writes its answers back there and into the print routing. A screen ends either by returning -1
 * with a function key marked as pressed or by leaving through fatal, which goes to the program's
 * restart point.
 */
#include "program/status_screens.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "storage/fatal.h"
#include "terminal/field_input.h"
#include "storage/ixfile.h"
#include "sysfiles/messages.h"
#include "program/print_route.h"
#include "terminal/screen.h"
#include "platform/clock.h"
#include "sysfiles/named_file.h"

namespace dbs {

namespace {

// The function-key entries both screens take over while they are shown.
constexpr int kSavedEntries[] = {kFkeySpecial, 1, 2, 4, 5};
// Must equal the number of indexes in kSavedEntries, because the save and restore loops run to
// this count over both arrays.
constexpr int kSavedCount = 5;

struct SavedKeys {
  FkeyEntry entries[kSavedCount];
};

// Copies whole entries, including the pressed flags, so a later restore also overwrites any key
// press noted in between.
SavedKeys save_keys() {
  SavedKeys s;
  for (int i = 0; i < kSavedCount; ++i) s.entries[i] = fkey_table()[kSavedEntries[i]];
  return s;
}

void restore_keys(const SavedKeys& s) {
  for (int i = 0; i < kSavedCount; ++i) fkey_table()[kSavedEntries[i]] = s.entries[i];
}

// Clears just the kind and the handler; the entry's other members keep their values.
void unbind_keeping_trigger(int index) {
  FkeyEntry& e = fkey_table()[index];
  e.kind = FkeyKind::None;
  e.handler = nullptr;
}

void reverse_bar(int row) {
  screen_control(row, 1, kAttrReverse, kOpClearLine);
  set_attr_flags(0);
}

std::string time_text() {
  plat::DosDateTime now = plat::clock_now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d:%02d:%02d", now.hour, now.minute, now.second);
  return buf;
}

void show_at(int row, int col, const std::string& text) { show_text(row, col, text.c_str()); }

// A dictionary text field: trailing blanks and NULs removed.
std::string field_text(const char* rec, int offset, int size) {
  // Takes exactly size characters, since a field inside the record has no terminator of its own.
  // Only the end is trimmed: "AB  " gives "AB", and leading blanks stay.
  std::string s(rec + offset, static_cast<size_t>(size));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

void run_end_of_command() {
  if (status_screen_state().end_of_command != nullptr) status_screen_state().end_of_command();
}

// Reads a Y/N answer at (row, 72) into `flag`. Returns false when F1 ended the answer.
bool yes_no(int row, char& flag) {
  // Asks again until the answer is Y or N. On F1 the flag keeps its earlier value.
  for (;;) {
    char buf[2] = {flag, '\0'};
    field_input(row, 72, buf,
                kFieldUpper | kFieldSingle | kFieldRestore | kFieldShow);
    if (fkey_table()[1].pressed) return false;
    if (buf[0] == 'Y' || buf[0] == 'N') {
      flag = buf[0];
      return true;
    }
  }
}

IxFile g_dictionary;

}  // namespace

StatusScreenState& status_screen_state() {
  static StatusScreenState state;
  return state;
}

void status_screen_state_reset() { status_screen_state() = StatusScreenState{}; }

bool offers_preferences(char template_type) {
  // strchr also finds the terminating NUL, so without the first test an unset template type would
  // count as a data-entry type.
  return template_type != '\0' && std::strchr(kDataEntryTemplateTypes, template_type) != nullptr;
}

int user_status_screen(int /*argument*/) {
  run_end_of_command();
  StatusScreenState& st = status_screen_state();
  SavedKeys saved = save_keys();
  fkey_table()[1].kind = FkeyKind::Abandon;
  fkey_table()[kFkeySpecial].kind = FkeyKind::Abandon;
  fkey_table()[kFkeySpecial].handler = nullptr;
  unbind_keeping_trigger(2);
  unbind_keeping_trigger(4);
  unbind_keeping_trigger(5);

  const bool prefs = offers_preferences(st.template_type);

  screen_control(1, 1, 0, kOpClearScreen);
  show_text(3, 31, "User Status Information");
  reverse_bar(4);
  show_text(6, 10, "System Date:");
  show_at(6, 24, cb_month() + "/" + cb_day() + "/" + cb_year());
  show_text(7, 10, "System Time:");
  show_at(7, 24, time_text());
  show_text(6, 51, "Your Port ID:");
  show_text(7, 51, "Processor ID:");
  show_text(9, 10, "Block ID:");
  show_at(9, 24, st.block_id_text);
  show_at(9, 51, std::string("Block Template Type: ") + st.template_type);
  reverse_bar(11);
  show_text(13, 10, "Location to Send Reports: ");
  char bracket[16];
  std::snprintf(bracket, sizeof bracket, "[%d]", print_state().destination);
  show_text(13, 71, bracket);
  show_text(14, 10, kDestinationLabels);
  if (prefs) {
    show_text(16, 10, "Keep data on screen after commands?");
    show_at(16, 71, std::string("[") + st.keep_data + "]");
    show_text(17, 10, "(N = Blank out data after each command)");
    show_text(19, 10, "Automatically jump to next field if field is full?");
    show_at(19, 71, std::string("[") + ((st.field_flags & kAutoJumpFlag) ? 'Y' : 'N') + "]");
    show_text(20, 10, "(N = Require ENTER after each field)");
    reverse_bar(22);
  } else {
    reverse_bar(16);
  }

  // 0 location, 1 keep data, 2 auto jump, 3 done.
  int step = 0;
  while (step < 3) {
    if (step == 0) {
      int dest = print_state().destination;
      char buf[4];
      // The remainder keeps the number to one digit. After a failed print destination it is 0,
      // which the range check below rejects, so the user has to choose 1 to 5 or leave with F1.
      std::snprintf(buf, sizeof buf, "%d", dest % 10);
      int r = field_input(13, 72, buf, kFieldNumeric | kFieldShow | kFieldRestore);
      if (fkey_table()[1].pressed) break;
      // Keeps a usable destination without closing and reopening it. A number that is read from
      // the field instead goes through open_print_dest, even when it equals the current one.
      if (r == -1 && dest >= kDestParallel && dest <= kDestScreen) {
        step = prefs ? 1 : 3;
        continue;
      }
      int n = std::atoi(buf);
      if (n < kDestParallel || n > kDestScreen) continue;
      if (open_print_dest(dest, n) != 0) {
        // fatal does not come back here, so the keys are restored first. open_print_dest has
        // already stored the new number, which lets the print error name the target that failed.
        restore_keys(saved);
        fatal(kFatalPrint);
      }
      step = prefs ? 1 : 3;
    } else if (step == 1) {
      // F1 steps back one question: from here to the location, and from the auto-jump question to
      // this one. At the location it leaves the screen, and answers already stored stay in force.
      step = yes_no(16, st.keep_data) ? 2 : 0;
    } else {
      char flag = (st.field_flags & kAutoJumpFlag) ? 'Y' : 'N';
      if (!yes_no(19, flag)) {
        step = 1;
        continue;
      }
      if (flag == 'Y') {
        st.field_flags |= kAutoJumpFlag;
      } else {
        st.field_flags &= ~kAutoJumpFlag;
      }
      step = 3;
    }
  }

  // The restore has to come before the pressed flags are set, as it would overwrite them with the
  // saved ones. The special key's argument tested below is therefore the saved one too.
  restore_keys(saved);
  fkey_table()[1].pressed = false;
  fkey_table()[4].pressed = true;
  if (!prefs || fkey_table()[kFkeySpecial].argument == 8) fatal(kFatalRedraw);
  return -1;
}

int field_info_screen(int /*argument*/) {
  run_end_of_command();
  StatusScreenState& st = status_screen_state();
  SavedKeys saved = save_keys();
  for (int index : kSavedEntries) unbind_keeping_trigger(index);

  open_named_file(kDictionaryFileCode, g_dictionary, kDictRecordLength, kDictKeyLength, "TXT",
                  "ISI");
  char rec[kDictRecordLength + 1] = {};
  // A field is at most 255 characters: the record is read as two adjacent halves. The second
  // half is unpacked after the first and overwrites the NUL the first one left behind.
  constexpr int kHalf = kDictRecordLength / 2;
  const FieldDesc fields[] = {{rec, kHalf, 'I'},
                              {rec + kHalf, kDictRecordLength - kHalf, 'I'},
                              {nullptr, 0, 0}};
  char key[kDictKeyLength + 8];
  // Code left-justified in four characters, number right-justified in three: "AB" and 7 give "AB
  // 7".
  std::snprintf(key, sizeof key, "%-4.4s%3d", st.field_code.c_str(), st.field_number);
  if (read_by_key(g_dictionary, fields, key) != 0) {
    // The file is closed and the keys are put back before the message, because the fatal call
    // after it skips the normal ending below.
    close_indexed(g_dictionary);
    restore_keys(saved);
    show_message(std::string_view("A023"), std::string_view(key));
    fatal(kFatalBackToCommand);
  }

  std::string prompt = field_text(rec, kDictPromptOffset, kDictPromptSize);
  // A leading "* " is not shown: "* Name" appears as "Name".
  if (prompt.rfind("* ", 0) == 0) prompt.erase(0, 2);

  screen_control(1, 1, 0, kOpClearScreen);
  show_text(3, 34, "FIELD INFORMATION");
  reverse_bar(4);
  set_attr_flags(kAttrBright);
  show_text(6, 6, "Field Prompt .......");
  show_at(6, 27, prompt);
  show_at(6, 55, "Field Number: " + std::to_string(st.field_number));
  set_attr_flags(0);

  // r is the last row used; empty fields take no rows, so later blocks move up. With everything
  // present the rows run legal values 8, notes 10 to 12, sample 14, bar 16, type 18, edit 20 and
  // 21, bar 23, which leaves row 24 for the reply.
  int r = 6;
  std::string legal = field_text(rec, kDictLegalOffset, kDictLegalSize);
  if (!legal.empty()) {
    r += 2;
    show_text(r, 6, "Legal Values .......");
    show_at(r, 27, legal);
  }
  std::string note1 = field_text(rec, kDictNote1Offset, kDictNote1Size);
  if (!note1.empty()) {
    r += 2;
    show_text(r, 6, "Usage Notes ........");
    show_at(r, 27, note1);
    // The second and third notes are looked at only when the first has text, and an empty one
    // leaves no gap.
    for (int offset : {kDictNote2Offset, kDictNote3Offset}) {
      std::string line = field_text(rec, offset, kDictNote1Size);
      if (line.empty()) continue;
      r += 1;
      show_at(r, 27, line);
    }
  }
  std::string sample = field_text(rec, kDictSampleOffset, kDictSampleSize);
  if (!sample.empty()) {
    r += 2;
    show_text(r, 6, "Sample Input .......");
    show_at(r, 27, sample);
  }
  r += 2;
  reverse_bar(r);
  r += 2;
  bool numeric = rec[kDictTypeOffset] == 'N';
  show_at(r, 6, std::string("Field Type ......... ") + (numeric ? "" : "Alpha-") + "Numeric");
  // The copy ends the digits at the field's edge, so atoi cannot run on into the next field. A
  // blank field gives 0, meaning no edit.
  int edit = std::atoi(std::string(rec + kDictEditOffset, kDictEditSize).c_str());
  char override_flag = rec[kDictOverrideOffset];
  // An override flag of 'N' reports no edits even when an edit number is present.
  if (edit != 0 && override_flag != 'N') {
    r += 2;
    show_text(r, 6, "Edit Number ........");
    show_at(r, 27, std::to_string(edit));
    r += 1;
    show_text(r, 6,
              override_flag == 'Y'
                  ? "This field's edit cannot be overridden"
                  : "This field's edit may be overridden by typing 'Y' at the edit message");
  } else {
    r += 2;
    show_text(r, 6, "No edits are applied to this field");
  }
  r += 2;
  reverse_bar(r);

  char reply[2] = " ";
  // Holds the screen until the user answers; the reply itself is not used.
  field_input(r + 1, 40, reply, kFieldSingle | kFieldNoEcho);

  close_indexed(g_dictionary);
  restore_keys(saved);
  if (!offers_preferences(st.template_type)) fatal(kFatalRedraw);
  // Set after the restore, which would otherwise put back the saved flag of key 5.
  fkey_table()[5].pressed = true;
  return -1;
}

}  // namespace dbs
