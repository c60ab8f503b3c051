/*
 * Turns the dictionary records of one block into a record layout: which fields are stored, at what
 * offset, and which of them form the key. read_layout collects the block's records from the
 * dictionary file and hands them to build_layout, which does the computing and the checking;
 * callers that already hold the records can start there. The lookups and key_of then work on the
 * finished layout. On false, error holds the reason and the layout may be half filled, so it must
 * not be used.
 */
#include "tools/block_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sysfiles/dictionary.h"
#include "storage/ixfile.h"
#include "platform/text.h"

namespace dbtool {

namespace {

// Leading blanks are skipped, but a blank after a digit makes the text unreadable: "  12" gives
// 12, "12 " gives 0. Zero therefore stands for empty, malformed and a real 0 alike.
int number_of(std::string_view text) {
  int value = 0;
  bool digits = false;
  for (char c : text) {
    if (c == ' ' && !digits) continue;
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    digits = true;
  }
  return digits ? value : 0;
}

// strchr also finds the terminating zero of its string, hence the separate test for '\0'.
bool stored_kind(char k) { return std::strchr("IKDikd", k) != nullptr && k != '\0'; }

}  // namespace

// The pointer refers into the fields vector and is good only while that vector is unchanged.
const LayoutField* BlockLayout::field(int number) const {
  for (const auto& f : fields) {
    if (f.number == number) return &f;
  }
  return nullptr;
}

// Names were stored without trailing blanks, so a blank-padded name does not match.
const LayoutField* BlockLayout::field_named(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::string BlockLayout::key_of(std::string_view record) const {
  std::string key;
  for (int k = 1; k <= key_fields; ++k) {
    const LayoutField* f = field(k);
    // A key field that does not lie wholly inside the record is left out, so a short record yields
    // a shorter key, not an error.
    if (f && f->offset >= 0 && f->offset + f->width <= static_cast<int>(record.size())) {
      key.append(record.substr(f->offset, f->width));
    }
  }
  return key;
}

int width_of_text(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '.' && (c < '0' || c > '9')) return -1;
  }
  return dbs::field_width_of(text);
}

bool build_layout(std::string_view code, const std::vector<std::string>& dict_records,
                  BlockLayout& out, std::string& error) {
  using namespace dbs;
  out = BlockLayout{};
  out.code = std::string(code.substr(0, 4));
  out.code.resize(4, ' ');
  std::vector<std::string> recs;
  for (const auto& r : dict_records) {
    if (static_cast<int>(r.size()) >= kDictRecordLength) recs.push_back(r);
  }
  auto number = [](const std::string& r) {
    return number_of(std::string_view(r).substr(kDictFieldNoOffset, kDictFieldNoSize));
  };
  // Offsets are handed out in this order, so ascending field number decides where each field sits
  // in the record.
  std::sort(recs.begin(), recs.end(),
            [&](const std::string& a, const std::string& b) { return number(a) < number(b); });

  const std::string* key_record = nullptr;
  for (const auto& r : recs) {
    int n = number(r);
    if (n <= 0) continue;
    // The pointer stays good because recs is not changed after the sort. This record describes no
    // field of its own and takes no part in the offsets below.
    if (n == kCompositeKeyFieldNo) { key_record = &r; continue; }
    LayoutField f;
    f.number = n;
    f.name = plat::rtrim(std::string_view(r).substr(kDictNameOffset, kDictNameSize));
    f.width = width_of_text(std::string_view(r).substr(kDictWidthOffset, kDictWidthSize));
    f.kind = r[kDictKindOffset];
    f.data_type = r[kDictTypeOffset];
    f.override_flag = r[kDictOverrideOffset];
    f.edit = std::max(0, number_of(std::string_view(r).substr(kDictEditOffset, kDictEditSize)));
    {
      const std::string_view width = std::string_view(r).substr(kDictWidthOffset, kDictWidthSize);
      const size_t dot = width.find('.');
      if (dot != std::string_view::npos && dot + 1 < width.size() && width[dot + 1] >= '0' &&
          width[dot + 1] <= '9') {
        // Just the one digit after the point counts: a width of "08.2" gives 2 decimals.
        f.decimals = width[dot + 1] - '0';
      }
    }
    if (f.width < 0) {
      error = "field " + std::to_string(n) + " has an unreadable width";
      return false;
    }
    f.stored = stored_kind(f.kind);
    if (f.stored) {
      // Stored fields are packed without gaps: after one of width 4, the next starts 4 positions
      // further on. Fields that are not stored take no room.
      f.offset = out.record_length;
      out.record_length += f.width;
    }
    out.fields.push_back(f);
  }
  if (out.fields.empty()) {
    error = "the dictionary has no fields for block " + out.code;
    return false;
  }
  if (key_record) {
    out.key_fields =
        number_of(std::string_view(*key_record).substr(kDictEditOffset, kDictEditSize));
    // An unreadable count reads as 0 and is refused here too.
    if (out.key_fields < 2) {
      error = "the composite-key record names fewer than 2 key fields";
      return false;
    }
  }
  out.key_length = 0;
  // The key is made of fields 1 to key_fields without a gap, and each must be stored, since key_of
  // cuts it out of the record.
  for (int k = 1; k <= out.key_fields; ++k) {
    const LayoutField* f = out.field(k);
    if (!f || !f->stored) {
      error = "key field " + std::to_string(k) + " is missing or not stored";
      return false;
    }
    out.key_length += f->width;
  }
  // The composite key gets its own room behind the last stored field, which is why key_length has
  // to be complete first.
  if (key_record && stored_kind((*key_record)[kDictKindOffset])) {
    out.composite_offset = out.record_length;
    out.record_length += out.key_length;
  }
  if (out.record_length > kMaxRecordLength) {
    error = "the record length " + std::to_string(out.record_length) + " is too long";
    return false;
  }
  if (out.key_length < 1 || out.key_length > kIxMaxKeyLen) {
    error = "the key length " + std::to_string(out.key_length) + " is outside 1.." +
            std::to_string(kIxMaxKeyLen);
    return false;
  }
  return true;
}

bool read_layout(dbs::IxFile& dictionary, std::string_view code, BlockLayout& out,
                 std::string& error) {
  using namespace dbs;
  std::string block(code.substr(0, 4));
  block.resize(4, ' ');
  // A FieldList entry holds at most 255 characters: the record travels in three pieces.
  constexpr int kHead = 150, kTail = kDictRecordLength - kDictPrefixSize - kHead;
  char prefix[kDictPrefixSize + 1];
  char head[kHead + 1];
  char tail[kTail + 1];
  FieldDesc fields[] = {{prefix, kDictPrefixSize, 'I'},
                        {head, kHead, 'K'},
                        {tail, kTail, 'K'},
                        {nullptr, 0, 0}};
  std::vector<std::string> recs;
  std::string start = block + "   ";
  int r = read_by_key(dictionary, fields, start.c_str());
  // The start key, the block with a blank field number, need not exist; reading then goes on with
  // the next record in key order.
  if (r != 0) r = read_next(dictionary, fields);
  while (r == 0) {
    std::string rec = std::string(prefix, kDictPrefixSize) + std::string(head, kHead) +
                      std::string(tail, kTail);
    // Records of a block are adjacent in key order, so the first one of another block ends the
    // run.
    if (rec.compare(kDictBlockOffset, kDictBlockSize, block) != 0) break;
    recs.push_back(rec);
    r = read_next(dictionary, fields);
  }
  if (recs.empty()) {
    error = "the dictionary has no records for block " + block;
    return false;
  }
  return build_layout(block, recs, out, error);
}

}  // namespace dbtool
