#include "scrdef/first_layout.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "designer/designer.h"
#include "scrdef/design_items.h"
#include "storage/ixfile.h"
#include "sysfiles/dictionary.h"
#include "terminal/field_input.h"
#include "terminal/screen.h"

namespace scr {

namespace {

constexpr int kF1 = 1;
constexpr int kStartRow = 4;
constexpr int kRightPrompt = 41, kRightField = 65;
constexpr int kLeftPrompt = 2, kLeftField = 25;
// A kept field narrower than this on the left half leaves the right half for the next one.
constexpr int kNarrowWidth = 16;

// One dictionary record, read in two parts (a field holds at most 255 characters).
struct DictRecord {
  static constexpr int kSplit = 150;
  char head[kSplit + 1] = {};
  char tail[dbs::kDictRecordLength - kSplit + 1] = {};
  dbs::FieldDesc list[3] = {{head, kSplit, 'I'},
                            {tail, dbs::kDictRecordLength - kSplit, 'I'},
                            {nullptr, 0, 0}};
  std::string text() const { return std::string(head) + tail; }
};

// The block's field numbers and widths in key order, up to the composite-key record.
struct BlockField {
  int number;
  int width;
};

int field_number_of(const std::string& text) {
  int value = 0;
  if (std::sscanf(text.c_str(), "%3d", &value) != 1) return 0;
  char canonical[8];
  std::snprintf(canonical, sizeof canonical, "%3d", value);
  return text == canonical ? value : 0;
}

std::vector<BlockField> block_fields() {
  dsg::DesignerState& st = dsg::designer_state();
  std::vector<BlockField> out;
  char start[16];
  std::snprintf(start, sizeof start, "%-4.4s   ", st.block_id.c_str());
  DictRecord rec;
  int found = dbs::read_by_key(st.dict_file, rec.list, start);
  if (found != 0) found = dbs::read_next(st.dict_file, rec.list);
  while (found == 0) {
    const std::string r = rec.text();
    if (r.compare(dbs::kDictBlockOffset, dbs::kDictBlockSize, st.block_id, 0,
                  dbs::kDictBlockSize) != 0) {
      break;
    }
    const std::string number_text = r.substr(dbs::kDictFieldNoOffset, dbs::kDictFieldNoSize);
    if (number_text == "999") break;
    const int number = field_number_of(number_text);
    if (number >= 1 && number <= dbs::kMaxFieldNo) {
      out.push_back({number, dbs::field_width_of(r.substr(dbs::kDictWidthOffset,
                                                           dbs::kDictWidthSize))});
    }
    found = dbs::read_next(st.dict_file, rec.list);
  }
  return out;
}

// "Do you wish to keep this field? ", read until Y or N; 0 after F1.
char keep_question() {
  for (;;) {
    const char reply = dsg::ask_at(23, 20, "Do you wish to keep this field? ", 53);
    if (reply == 0 || reply == 'Y' || reply == 'N') return reply;
  }
}

}  // namespace

void propose_first_layout() {
  dsg::DesignerState& st = dsg::designer_state();
  repaint_rows(1, kLastLayoutRow);
  const char spacing = dsg::ask(23, 19, "Would you like the screen double-spaced? ");
  if (spacing == 0) return;
  const int step = spacing == 'Y' ? 2 : 1;

  int row = kStartRow, prompt_col = kRightPrompt, field_col = kRightField;
  for (const BlockField& f : block_fields()) {
    if (field_col + f.width > kColumns) {
      row += step;
      prompt_col = kLeftPrompt;
      field_col = kLeftField;
    }
    if (row > kLastLayoutRow) break;

    EditBuffer b;
    b.kind = kKindEntry;
    b.field_row = b.prompt_row = row;
    b.field_col = field_col;
    b.prompt_col = prompt_col;
    b.number = f.number;
    const int last_before = st.last_sequence;
    const size_t size_before = screen_design().items.size();
    if (make_item(-1, b) < 0) break;
    repaint_rows(row, row);

    const char keep = keep_question();
    if (keep != 'Y') {
      // Not kept: the field and its prompt leave the table, and their number is free again.
      screen_design().items.resize(size_before);
      st.last_sequence = last_before;
      repaint_rows(row, row);
      if (keep == 0) break;
      continue;
    }
    if (prompt_col == kLeftPrompt && f.width < kNarrowWidth) {
      prompt_col = kRightPrompt;
      field_col = kRightField;
    } else {
      row += step;
      prompt_col = kLeftPrompt;
      field_col = kLeftField;
    }
  }
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
}

}  // namespace scr
