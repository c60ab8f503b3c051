/*
 * Puts the current record on a screen that is already loaded. The data comes from the dictionary's
 * field buffers and the positions from the item strings in the runtime state; the field number
 * joins the two. Field entry 0 is the record prefix and supplies the restriction code. A flag in
 * the runtime state remembers that the mark is showing, so it is blanked once when an unrestricted
 * record follows.
 */
#include "runtime/show_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sysfiles/dictionary.h"
#include "terminal/screen.h"
#include "runtime/runtime_state.h"

namespace dbrun {

namespace {

constexpr int kMarkWidth = 17;

// The buffer of field `number`, or null when the record has no such stored or shown field.
const char* field_buffer(int number) {
  const dbs::Dictionary& d = dbs::dictionary();
  if (number < 1 || number >= static_cast<int>(d.edits.size())) return nullptr;
  if (d.edits[number].gap) return nullptr;
  return d.fields[number].buffer;
}

}  // namespace

int record_restriction() {
  const dbs::Dictionary& d = dbs::dictionary();
  if (d.fields.empty() || d.fields[0].buffer == nullptr) return 0;
  return dbs::prefix_restriction(d.fields[0].buffer);
}

void blank_record() {
  dbs::Dictionary& d = dbs::dictionary();
  for (const dbs::FieldDesc& f : d.fields) {
    if (f.length == 0 || f.buffer == nullptr) continue;
    // The buffer must hold length + 1 bytes, the last for the terminator.
    std::memset(f.buffer, ' ', f.length);
    f.buffer[f.length] = '\0';
  }
}

void show_record() {
  RuntimeState& rt = runtime_state();
  int code = record_restriction();
  if (code != 0) {
    char mark[32];
    std::snprintf(mark, sizeof mark, "RESTRICTED (%03d)", code);
    dbs::set_attr_flags(dbs::kAttrReverse);
    dbs::show_text(1, 1, mark);
    dbs::set_attr_flags(0);
    rt.restricted_mark = true;
  } else if (rt.restricted_mark) {
    dbs::show_text(1, 1, std::string(kMarkWidth, ' ').c_str());
    rt.restricted_mark = false;
  }

  if (dbs::runtime_hooks().display != nullptr) dbs::runtime_hooks().display();

  dbs::set_attr_flags(dbs::kAttrReverse);
  for (int i = 0; i < rt.item_count; ++i) {
    const char* item = rt.items[i];
    if (item[0] != 'I' && item[0] != 'V') continue;
    int row = 0, col = 0, number = 0;
    // Two digits of row, three of column and three of field number follow the kind: I05012003
    // shows field 3 at row 5, column 12.
    if (std::sscanf(item, "%*c%2d%3d%3d", &row, &col, &number) != 3 || number == 0) continue;
    const char* text = field_buffer(number);
    if (text != nullptr) dbs::show_text(row, col, text);
  }
  dbs::set_attr_flags(0);
}

}  // namespace dbrun
