// commands: the runtime's command letters as a table of entries, and the dispatch.
//
// Each entry names the letter, the label shown on the command bar, when the command takes a
// subcommand, the routine of its single-record form (blank subcommand) and the routine of
// its query form (any other subcommand). A routine that is not built in this version shows a
// clear note on row 24 and waits for a key, so the command loop goes on.
#pragma once

namespace dbrun {

enum class SubcommandRule {
  kNever,           // A, I
  kRestrictedOnly,  // C, D: only on screens whose restricted-records flag is Y
  kAlways,          // the query commands
};

struct CommandEntry {
  char letter;
  const char* label;
  SubcommandRule subcommand;
  void (*single)(const char* key_text);  // blank subcommand; null: nothing to do
  void (*query)(const char* key_text);   // any other subcommand
};

// In the order of the command bar ("ACDILMPRSTX").
extern const CommandEntry kCommandTable[];
extern const int kCommandTableSize;

// The entry of `letter`, or null.
const CommandEntry* find_command(char letter);

// True when the current screen lets `letter` take a subcommand.
bool takes_subcommand(char letter);

// Runs the current command: blank subcommand the single-record form, else the query path.
void dispatch_command(const char* key_text);

// The path of every command with a subcommand.
void run_query_command(const char* key_text);

// Shows "<what> is not there yet in this version; press a key" on row 24 and waits for a key.
void not_there_yet(const char* what);

}  // namespace dbrun
