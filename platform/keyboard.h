// keyboard: the stand-in for the PC keyboard BIOS. The key it returns and the key codes are
// in bios_key.h.
//
// Where keys come from is the console backend's business (console.h): the terminal, a key
// script, or standard input. bios_wait_key() first flushes the screen to the terminal.
// When the key source is exhausted (end of a key script, end of standard input, a terminal
// hang-up) the program ends in order through the shutdown path (shutdown.h); in tests that
// ask for it, KeyInputExhausted is thrown instead.
#pragma once

#include "platform/bios_key.h"

namespace plat {

// INT 16h AH=00h: wait for a key and return it.
BiosKey bios_wait_key();
// INT 16h AH=01h as the programs used it: when a key is waiting, read it into `key` and
// return true; otherwise return false at once.
bool bios_poll_key(BiosKey& key);
// INT 16h AH=01h as the BIOS offered it: when a key is waiting, copy it into `key` and return
// true, leaving it waiting (the next read or poll returns it); otherwise return false at once.
bool bios_peek_key(BiosKey& key);

}  // namespace plat
