#include "runtime/lookup.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "storage/ixfile.h"
#include "sysfiles/messages.h"
#include "platform/process.h"
#include "runtime/data_entry.h"
#include "runtime/field_edits.h"
#include "runtime/runtime_state.h"

namespace dbrun {

namespace {

constexpr size_t kSharedSize = static_cast<size_t>(kLookupKeyReturnOffset) + kKeyReturnSize;

bool receives_key(char kind) {
  char k = static_cast<char>(std::toupper(static_cast<unsigned char>(kind)));
  return k == 'I' || k == 'K' || k == 'D';
}

bool is_own_text_lookup(int edit) { return edit == 636 || edit == 637 || edit == 639; }

bool is_copy_lookup(int edit) { return edit == 637 || edit == 639 || edit == 647 || edit == 649; }

// One environment variable set (or unset) for the duration of a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = std::string(old);
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The call block fields a lookup changes, kept so that they can be put back.
struct SavedCallBlock {
  std::string block_id, title, screen_name;
};

// Starts the lookup runtime over a fresh shared-memory file holding the call block, and
// copies the key return area into `key` (kKeyReturnSize bytes, zero when nothing came back).
// False when the program could not be started.
bool call_lookup_program(char* key) {
  std::memset(key, 0, kKeyReturnSize);
  int fd = plat::far_memory_create(kSharedSize);
  if (fd < 0) return false;
  bool started = false;
  if (plat::far_write(fd, kLookupCallBlockOffset, dbs::call_block.bytes,
                      dbs::kCallBlockSize)) {
    std::string tail = dbs::far_address_text(fd, kLookupCallBlockOffset) + " " +
                       dbs::far_address_text(fd, kLookupKeyReturnOffset);
    ScopedEnv keys("DBSUITE_KEYS", std::getenv(kLookupKeysEnv));
    ScopedEnv dump("DBSUITE_SCREEN_OUT", std::getenv(kLookupScreenOutEnv));
    started = plat::run_program(kLookupProgram, tail) != -1;
    if (started && !plat::far_read(fd, kLookupKeyReturnOffset, key, kKeyReturnSize)) {
      std::memset(key, 0, kKeyReturnSize);
    }
  }
  plat::far_memory_close(fd);
  return started;
}

}  // namespace

void spread_returned_key(const char* key, size_t length, int field) {
  dbs::Dictionary& d = dbs::dictionary();
  // A lookup on the field's own text must get the chosen key back in that field, whatever
  // its kind: a work field would otherwise pass the key on to the stored fields before it.
  const int own_key_field =
      field >= 1 && field <= d.highest_field && static_cast<size_t>(field) < d.edits.size() &&
              is_own_text_lookup(d.edits[static_cast<size_t>(field)].edit)
          ? field
          : 0;
  if (field > d.highest_field) field = d.highest_field;
  if (field >= static_cast<int>(d.fields.size())) field = static_cast<int>(d.fields.size()) - 1;
  size_t left = length;  // characters of key[0..left) not used yet
  for (int f = field; f >= 1 && left > 0; --f) {
    dbs::FieldDesc& desc = d.fields[static_cast<size_t>(f)];
    if (desc.length == 0 || (f != own_key_field && !receives_key(desc.kind))) continue;
    if (static_cast<size_t>(f) < d.edits.size() && d.edits[static_cast<size_t>(f)].gap) continue;
    size_t width = desc.length;
    size_t take = width < left ? width : left;
    left -= take;
    std::memcpy(desc.buffer, key + left, take);
    std::memset(desc.buffer + take, ' ', width - take);
    desc.buffer[width] = '\0';
  }
}

void run_lookup(const char* block_code, int field) {
  SavedCallBlock saved{dbs::cb_block_id(), dbs::cb_title(), dbs::cb_screen_name()};

  char block_id[dbs::kCbBlockIdLength];
  std::snprintf(block_id, sizeof block_id, "%-7.7s", block_code);
  char title[dbs::kCbTitleLength];
  std::snprintf(title, sizeof title, kLookupTitleFormat, block_code, saved.block_id.c_str());
  dbs::set_cb_block_id(block_id);
  dbs::set_cb_title(title);
  dbs::set_cb_screen_name("      ");

  char key[kKeyReturnSize];
  dbs::close_all(0);
  bool started = call_lookup_program(key);

  dbs::set_cb_block_id(saved.block_id);
  dbs::set_cb_title(saved.title);
  dbs::set_cb_screen_name(saved.screen_name);

  if (!started) {
    dbs::show_message("E030", dbs::cb_user_name());
  } else {
    spread_returned_key(key, strnlen(key, kKeyReturnSize), field);
  }
  repaint_all();
}

int refresh_lookup_copies() {
  const RuntimeState& rt = runtime_state();
  if (rt.current_command == ' ') return 1;
  const dbs::Dictionary& d = dbs::dictionary();
  for (int f = 1; f <= d.highest_field && static_cast<size_t>(f) < d.fields.size(); ++f) {
    if (d.fields[static_cast<size_t>(f)].length == 0) break;
    if (!is_copy_lookup(d.edits[static_cast<size_t>(f)].edit)) continue;
    dbs::EditRequest request;
    request.field = f;
    request.command = rt.current_command;
    request.lookup_variant = is_lookup();
    dbs::apply_edit(request);
  }
  return 1;
}

void install_lookup_routines() {
  dbs::hook_routines().lookup_handler = run_lookup;
  dbs::hook_routines().lookup_copy_refresh = refresh_lookup_copies;
}

}  // namespace dbrun
