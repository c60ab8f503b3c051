/*
 * Turns a four-character code into a registered indexed file and deals out counter numbers.
 * open_named_file joins prefix and code, takes the directory from system_directory or from
 * locate_file_dir, and registers the file. locate_file_dir and next_counter open their own files
 * through it on first use and keep them in g_named for later calls. The mutual call between
 * open_named_file and locate_file_dir ends because A03B passes in_system_dir.
 */
#include "sysfiles/named_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "storage/fatal.h"
#include "sysfiles/call_block.h"
#include "sysfiles/messages.h"
#include "platform/text.h"

namespace dbs {

namespace {

NamedFileState g_named;


using plat::is_blank_text;

}  // namespace

NamedFileState& named_file_state() { return g_named; }

void named_file_reset() { g_named = NamedFileState{}; }

std::string file_name_prefix() { return cb_prefix(); }
std::string system_directory() { return cb_system_dir(); }

// The tests run left to right, so a short code stops at its NUL before later characters are read.
// The fourth character plays no part: A03B gives 3 and is accepted, A10B gives 10 and is not.
bool in_system_dir(const char* code) {
  if (code == nullptr || code[0] != 'A') return false;
  if (code[1] < '0' || code[1] > '9' || code[2] < '0' || code[2] > '9') return false;
  int n = (code[1] - '0') * 10 + (code[2] - '0');
  if (n > 22) return false;
  switch (n) {
    case 2: case 4: case 10: case 11: case 14: case 15: case 16: case 17:
      return false;
    default:
      return true;
  }
}

std::string location_dir_word(const char* record) {
  const char* d = record + kLocationDirOffset;
  int i = 0;
  while (i < kLocationDirLength && d[i] == ' ') ++i;
  const int start = i;
  while (i < kLocationDirLength && d[i] != ' ' && d[i] != '\0') ++i;
  return std::string(d + start, static_cast<size_t>(i - start));
}

int locate_file_dir(const char* name, std::string& dir) {
  IxFile& loc = g_named.location_file;
  if (!is_registered(loc)) {
    open_named_file(kLocationFileCode, loc, kLocationRecordLength, kLocationKeyLength, "TXT",
                    "ISI");
  }
  char key[kLocationKeyLength + 1];
  std::snprintf(key, sizeof key, "%-7.7s", name != nullptr ? name : "");
  char rec[kLocationRecordLength + 1];
  const FieldDesc fields[] = {{rec, kLocationRecordLength, 'I'}, {nullptr, 0, 0}};
  if (read_by_key(loc, fields, key) != 0) return -1;

  // Cleared only once the record is found, so a failed lookup leaves the caller's dir as it was. A
  // blank drive and directory give an empty dir.
  dir.clear();
  char drive = rec[kLocationDriveOffset];
  if (drive != ' ' && drive != '\0') {
    dir += drive;
    dir += ':';
  }
  if (!is_blank_text(rec + kLocationDirOffset, kLocationDirLength)) {
    dir += location_dir_word(rec);
    dir += '\\';
  }
  return 0;
}

void open_named_file(const char* code, IxFile& file, int reclen, int keylen, const char* dext,
                     const char* iext) {
  std::string name = file_name_prefix() + (code != nullptr ? code : "");
  std::string dir;
  if (in_system_dir(code)) {
    dir = system_directory();
  } else if (locate_file_dir(name.c_str(), dir) != 0) {
    show_message("A020", name);
    fatal(kFatalQuit);
  }
  std::string path = dir + name;
  if (register_indexed(file, path, reclen, keylen, dext, iext) != 0) fatal(kFatalNotOpened);
}

int next_counter(const char* key, char* out) {
  IxFile& cf = g_named.counter_file;
  if (!is_registered(cf)) {
    open_named_file(kCounterFileCode, cf, kCounterRecordLength, kCounterKeyLength, "TXT",
                    "ISI");
  }
  // The record in pieces of at most 255 (a field length is 8 bits); each piece's NUL is
  // overwritten by the next one.
  char rec[kCounterRecordLength + 1];
  // This is 487, so the four pieces are 13 + 6 + 255 + 232 = 506 characters.
  constexpr int kRest = kCounterRecordLength - kCounterValueOffset - kCounterValueLength;
  const FieldDesc fields[] = {{rec, kCounterValueOffset, 'I'},
                              {rec + kCounterValueOffset, kCounterValueLength, 'I'},
                              {rec + kCounterValueOffset + kCounterValueLength, 255, 'I'},
                              {rec + kCounterValueOffset + kCounterValueLength + 255,
                               kRest - 255, 'I'},
                              {nullptr, 0, 0}};
  // Read and rewrite under one exclusive lock: two programs never draw the same number.
  FileOperation lock(cf, true);
  if (read_by_key(cf, fields, key) != 0) {
    lock.finish();
    return -1;
  }
  char* value = rec + kCounterValueOffset;
  char text[kCounterValueLength + 1];
  std::memcpy(text, value, kCounterValueLength);
  text[kCounterValueLength] = '\0';
  long n = std::strtol(text, nullptr, 10);
  // A stored 999999 is refused because its successor has seven digits; 999998 is the last number
  // dealt. A blank counter reads as 0.
  if (n < 0 || n >= 999999) {
    lock.finish();
    return -1;
  }
  std::memcpy(out, text, kCounterValueLength + 1);
  char next[16];
  std::snprintf(next, sizeof next, "%6ld", n + 1);
  // Only the six digits are copied: a NUL after them would overwrite the first character of the
  // next piece.
  std::memcpy(value, next, kCounterValueLength);
  rewrite_current(cf, fields);
  lock.finish();
  return 0;
}

}  // namespace dbs
