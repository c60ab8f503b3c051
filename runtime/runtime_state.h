// runtime_state: the runtime-wide state of one run of dbrun or QVLKUP.
//
// Both programs are built from the same code; `variant` says which one is running and every
// difference between them is a branch on it. Everything a run keeps across the restart point
// lives here (and in the common services' own state structs); the stack of an abandoned
// operation is discarded by the restart, so nothing else survives it. runtime_state_reset()
// puts every field back to its start value.
//
// ScreenItem table: the loaded screen as at most kMaxScreenItems texts of at most
// kScreenItemSize characters, in stored (sequence) order. The first character is the kind:
//
//   'P'  "P" row "%02d" column "%03d" text (at most 22, trailing blanks removed)
//   'S'  "S" row "%02d" column "%03d" display type as stored ("%3d")
//   'V'  kind row "%02d" column "%03d" field number "%03d" entry option (2) history flag (1)
//   'I'  edit override flag (1) default value (at most 15, trailing blanks removed)
//
// History list: one entry per field item whose dictionary history flag is Y, the field
// number as stored ("%3d") followed by the 8-character field name.
//
// The keep-data flag and the field-entry flag word are the user's preferences of the status
// screen and live in status_screen_state() (program/status_screens.h).
#pragma once

#include <cstdint>
#include <string>

#include "storage/ixfile.h"

namespace dbrun {

enum class Variant { Full, Lookup };  // dbrun, QVLKUP

inline constexpr int kMaxScreenItems = 75;
inline constexpr int kScreenItemSize = 28;
inline constexpr int kMaxHistoryFields = 10;
inline constexpr int kHistoryEntrySize = 11;
inline constexpr int kBlankLineSize = 50;
inline constexpr int kKeyReturnSize = 50;

inline constexpr const char* kCommandLetters = "ACDILMPRSTX";
inline constexpr int kCommandCount = 11;
inline constexpr int kProcessCommand = 6;  // index of P in kCommandLetters
inline constexpr const char* kLookupAllowedCommands = "NNNYNNNNYNN";

// The block ID that runs the runtime against the file dictionary itself.
inline constexpr const char* kDictionaryBlockId = "A13B   ";
// Block ID shown by the lookup runtime's status screen.
inline constexpr const char* kLookupBlockIdText = "QV Lookup";

struct ScreenSettings {
  char allowed[kCommandCount + 1] = "NNNNNNNNNNN";  // one Y/N per command letter
  char restricted = 'N';    // Y: records of every restriction code, subcommands on C and D
  char new_restrict = 'N';  // N: new records get restriction code 0, else the user's code
  char destination = ' ';   // report destination digit of the header
};

struct RuntimeState {
  Variant variant = Variant::Full;
  bool started = false;         // runtime_startup has run
  int user_restriction = 0;     // numeric value of the call block's restriction code
  char blank_line[kBlankLineSize + 1] = {};
  std::string block_code;       // first 4 characters of the call block's block ID

  // Screen loading.
  char selection_mode = ' ';    // Y: the call block names the screen; N: the user types it
  int load_calls = 0;           // calls of load_screen in this run
  char items[kMaxScreenItems][kScreenItemSize + 1] = {};
  int item_count = 0;
  char history[kMaxHistoryFields][kHistoryEntrySize + 1] = {};
  int history_count = 0;
  ScreenSettings settings;
  dbs::IxFile screen_file;      // "A19B" while a screen is loaded
  dbs::IxFile dict_file;        // a second handle of "A13B" while a screen is loaded
  dbs::IxFile report_file;      // "A18B" while a report format is being loaded

  // Command state.
  char current_command = ' ';   // letter of the running command, blank between commands
  char subcommand = ' ';        // one of " !=~><+:", blank = none
  char file_choice = 'T';       // file choice of the query commands
  bool restricted_mark = false; // the RESTRICTED mark is shown on row 1
  bool history_open = false;    // the change-history file has been opened

  // The lookup runtime's key return area in the caller's memory.
  int key_return_fd = -1;
  int64_t key_return_offset = 0;
};

RuntimeState& runtime_state();
void runtime_state_reset();

inline bool is_lookup() { return runtime_state().variant == Variant::Lookup; }

}  // namespace dbrun
