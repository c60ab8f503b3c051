// console_keys: what the console backends share with the keyboard functions.
#pragma once

#include <cstdint>

#include "platform/bios_key.h"

namespace plat {

// Reads one key from the active backend. With `wait` it returns only with a key (or ends the
// program: exhausted key source, hang-up, a shutdown signal); without it, false when none is
// waiting. Checks shutdown_requested() first.
bool console_read_key(BiosKey& key, bool wait);
// The next key without reading it: it stays the next key that console_read_key returns.
bool console_peek_key(BiosKey& key);

// A character typed outside ASCII as the key the PC would give: its CP437 code when that is
// 0x80 or above, else the unknown key 0xFF. ASCII passes through.
uint8_t typed_char_to_cp437(char32_t cp);

}  // namespace plat
