// lookup: the caller's side of a cross-file lookup, and the lookup-copy refresh.
//
// run_lookup hands the user over to the lookup runtime (QVLKUP) on the lookup block and puts
// the key the user chose there back into this block's fields. The two programs share one
// anonymous shared-memory file (platform/process.h far memory):
//
//   OFFSET  SIZE  DESCRIPTION
//        0   280  a copy of this program's call block, changed for the call (below)
//    0x118    50  key return area: zero-filled before the call; the lookup runtime writes
//                 the key text of its current record there (no terminator)
//
// The lookup runtime is started as "QVLKUP.EXE" with the command tail "*fd-0 *fd-118" (the
// descriptor and the two offsets in hexadecimal). For the call the call block's block ID
// becomes the lookup block code ("%-7.7s"), the title "Lookup on %.4s from %.4s" (lookup
// block, this block) and the screen name six blanks, so the lookup runtime asks for a screen.
// After the call block ID, title and screen name are what they were before: the call block
// is changed only while the lookup runtime runs.
//
// The lookup runtime's console settings: the child gets DBSUITE_KEYS from
// DBSUITE_LOOKUP_KEYS and DBSUITE_SCREEN_OUT from DBSUITE_LOOKUP_SCREEN_OUT, each unset for
// the child when its lookup setting is unset. So a headless run gives the child its own key
// script and dump file, and the child never replays this program's script or overwrites
// this program's dump.
//
// Key spreading: the returned text is laid backwards over the fields, from the lookup field
// down to field 1, over the fields whose kind (in upper case) is I, K or D: each takes the
// last `width` characters of the text not yet used. A lookup field whose key is its own text
// (edits 636, 637, 639) takes its part whatever its kind, so that a work field (kind U) gets
// its key back instead of handing it to the stored fields before it. It stops when the text is used up or
// field 1 is filled. A field that gets fewer characters than its width (a returned text
// shorter than the fields) takes what is left, left-aligned and blank-padded; nothing before
// the start of the returned text is ever read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dbrun {

inline constexpr const char* kLookupProgram = "QVLKUP.EXE";
inline constexpr int64_t kLookupCallBlockOffset = 0;
inline constexpr int64_t kLookupKeyReturnOffset = 0x118;
inline constexpr const char* kLookupTitleFormat = "Lookup on %.4s from %.4s";

inline constexpr const char* kLookupKeysEnv = "DBSUITE_LOOKUP_KEYS";
inline constexpr const char* kLookupScreenOutEnv = "DBSUITE_LOOKUP_SCREEN_OUT";

// The lookup handler: runs the lookup runtime on block `block_code` for field `field` of
// this block, spreads the returned key over the fields, restores the call block and
// repaints the screen (repaint_all). Every unheld file is closed for the call (close_all
// (0)); the file manager reopens them on demand. When the lookup runtime cannot be started
// (no program, no shared memory) message E030 is shown with the user name and the fields
// keep their values. Failures while repainting end through fatal as they do elsewhere.
void run_lookup(const char* block_code, int field);

// The lookup-copy refresh, the display hook and the record-read hook: while a command is in
// progress (current command not blank) runs the edit of every field whose edit is a lookup
// with copies (637, 639, 647, 649), so the copied fields reflect the lookup block. Messages
// of these edits are dropped. Always returns 1 (the record is kept).
int refresh_lookup_copies();

// Lays `key` (its first `length` characters) backwards over the fields of the runtime's
// block, from field `field` down (see above). A field number above the block's highest
// field starts at the highest one; below 1 does nothing.
void spread_returned_key(const char* key, size_t length, int field);

// Offers run_lookup and refresh_lookup_copies to the dictionary load, which installs them
// for blocks with lookup edits. Call before load_dictionary.
void install_lookup_routines();

}  // namespace dbrun
