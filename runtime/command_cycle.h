// command_cycle: one pass of the command loop on a painted screen.
//
// Keeps the record on screen or blanks it (kept only with keep-data Y after A, C, D, I or S,
// and not when it is a restricted record the screen may not see), shows it, offers the
// allowed commands on the choice bar at row 4, column 25, then the subcommands at column 26
// when the command takes one, waits for ENTER after a choice made by typing its letter, and
// dispatches. Backspace at the subcommand bar or at the ENTER wait steps back; F4 opens the
// user status screen.
//
// Returns 0 after a command (the main loop calls it again) and -1 when F1 at the command bar
// left the screen. F10 at any of its prompts ends the run through fatal(kFatalQuit).
#pragma once

namespace dbrun {

inline constexpr const char* kSubcommandLetters = " !=~><+:";
inline constexpr int kSubcommandCount = 8;

int command_cycle(const char* key_text);

// The subcommand flags of command `letter` (one Y/N per subcommand letter).
void subcommand_flags(char letter, char* flags);

}  // namespace dbrun
