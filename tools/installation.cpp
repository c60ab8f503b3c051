/*
 * Finds, creates, opens and scans the file pairs of an installation, a pair being a .TXT data file
 * with its .ISI index. System files have fixed lengths and a fixed place under SYS; other blocks
 * are located through their A03B record and then described by A13B, and both ways end in a
 * FilePair. Expected failures come back as an error text or as the pair's `problem`, while the
 * storage layer can also throw a RestartSignal. The scan functions at the end read the .TXT file
 * alone, so they do not depend on its index.
 */
#include "tools/installation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "storage/btree.h"
#include "storage/fatal.h"
#include "platform/dosfile.h"
#include "platform/text.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/history_record.h"
#include "sysfiles/messages.h"
#include "sysfiles/named_file.h"
#include "sysfiles/report_format.h"
#include "sysfiles/screen_format.h"
#include "sysfiles/subset_control.h"
#include "sysfiles/users.h"

namespace dbtool {

// The signal is caught here because an exception leaving a destructor ends the program. Functions
// that close the file themselves still run this afterwards, so close_indexed has to accept a file
// that is already closed.
ScopedFile::~ScopedFile() {
  try {
    dbs::close_indexed(file);
  } catch (const dbs::RestartSignal&) {
    // Already on a failure path; the failure that matters has been reported.
  }
}

ScopedIndex::~ScopedIndex() {
  try {
    dbs::ix_close(index);
  } catch (const dbs::RestartSignal&) {
  }
}

// Each row holds code, record length, key length and key offset. The row order is also the order
// in which installation_pairs lists the files. find_system_file hands out pointers into this
// table, which stay valid for the whole run.
const SystemFile kSystemFiles[9] = {
    {dbs::kLocationFileCode, dbs::kLocationRecordLength, dbs::kLocationKeyLength,
     dbs::kLocationNameOffset},
    {dbs::kCounterFileCode, dbs::kCounterRecordLength, dbs::kCounterKeyLength,
     dbs::kCounterNameOffset},
    {dbs::kMessageFileCode, dbs::kMessageRecordLength, dbs::kMessageKeyLength,
     dbs::kMsgCodeOffset},
    {dbs::kSubsetControlCode, dbs::kSubsetControlRecordLength, dbs::kSubsetControlKeyLength,
     dbs::kScPortOffset},
    {dbs::kHistoryFileCode, dbs::kHistoryRecordLength, dbs::kHistoryKeyLength,
     dbs::kHistSequenceOffset},
    {dbs::kDictionaryFileCode, dbs::kDictRecordLength, dbs::kDictKeyLength,
     dbs::kDictBlockOffset},
    {dbs::kReportFormatCode, dbs::kReportFormatRecordLength, dbs::kReportFormatKeyLength,
     dbs::kRfBlockOffset},
    {dbs::kScreenFormatCode, dbs::kScreenFormatRecordLength, dbs::kScreenFormatKeyLength,
     dbs::kSfBlockOffset},
    {dbs::kUsersFileCode, dbs::kUserRecordLength, dbs::kUserKeyLength, dbs::kUserNameOffset},
};

// Returns null for a code that is not a system file's, which callers use to tell ordinary blocks
// from system files. The case of the given code does not matter.
const SystemFile* find_system_file(std::string_view code) {
  std::string c = block_code(code);
  for (const auto& f : kSystemFiles) {
    if (c == f.code) return &f;
  }
  return nullptr;
}

// The form in which codes are compared and looked up: "cust" becomes "CUST", "ab" becomes "AB" and
// two blanks, and anything after the fourth character is dropped.
std::string block_code(std::string_view text) {
  std::string c = plat::upper(std::string(text.substr(0, 4)));
  c.resize(4, ' ');
  return c;
}

std::string sys_dir(const std::string& root) { return root + "/SYS"; }
std::string data_dir(const std::string& root) { return root + "/DATA"; }

std::string system_file_path(const std::string& root, const std::string& prefix,
                             std::string_view code) {
  return sys_dir(root) + "/" + prefix + std::string(code.substr(0, 4));
}

// One surviving file of either kind is enough, so an installation that has lost some of its files
// is still recognized.
bool holds_installation(const std::string& root, const std::string& prefix) {
  for (const auto& f : kSystemFiles) {
    std::string p = system_file_path(root, prefix, f.code);
    if (plat::dos_exists(p + ".TXT") || plat::dos_exists(p + ".ISI")) return true;
  }
  return false;
}

// Tests from the outside in, so the message names the first thing that is wrong. The error_code
// overloads keep file system errors from being thrown.
std::string installation_problem(const std::string& root, const std::string& prefix) {
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) return "there is no directory " + root;
  if (!std::filesystem::is_directory(root, ec)) return root + " is a file, not a directory";
  if (!holds_installation(root, prefix)) {
    std::string why = root + " holds no installation";
    if (!prefix.empty()) {
      why += " with the prefix " + prefix;
    } else if (std::filesystem::is_directory(sys_dir(root), ec)) {
      why += " without a file-name prefix (give the one it was laid out with: --prefix P)";
    }
    return why;
  }
  return {};
}

bool create_file_pair(const std::string& path, int keylen, std::string& error) {
  int h = plat::dos_create(path + ".TXT");
  if (h < 0) {
    error = "cannot create " + path + ".TXT";
    return false;
  }
  plat::dos_close(h);
  ScopedIndex fresh;
  dbs::IxIndex& icb = fresh.index;
  std::string index = path + ".ISI";
  dbs::ix_create(icb, index.c_str(), keylen, 0);
  // ix_create reports through the global ix_ok, which must be tested before another index call can
  // change it.
  if (!dbs::ix_ok) {
    error = "cannot create " + index;
    return false;
  }
  // Closed explicitly so that a failing close reaches the caller; the destructor would swallow it.
  dbs::ix_close(icb);
  return true;
}

bool open_pair(dbs::IxFile& file, const std::string& path, int reclen, int keylen,
               std::string& error) {
  if (dbs::register_indexed(file, path, reclen, keylen, "TXT", "ISI") != 0) {
    error = "cannot open " + path + ".TXT / .ISI";
    return false;
  }
  return true;
}

bool open_system_file(dbs::IxFile& file, const std::string& root, const std::string& prefix,
                      std::string_view code, std::string& error) {
  const SystemFile* f = find_system_file(code);
  if (!f) {
    error = "not a system file: " + std::string(code);
    return false;
  }
  return open_pair(file, system_file_path(root, prefix, f->code), f->reclen, f->keylen, error);
}

// A field descriptor holds its length in one byte, so the record is split into pieces of at most
// 255 characters, each followed by a NUL. A length of 297 gives (297 + 254) / 255 = 2 pieces, of
// 255 and 42 characters, in a buffer of 299. The descriptors point into the buffer, which must not
// be resized afterwards.
RawRecord::RawRecord(int len) : reclen(len) {
  int pieces = (len + 254) / 255;
  buffer.assign(static_cast<size_t>(len + pieces), ' ');
  int at = 0;
  for (int k = 0, left = len; k < pieces; ++k) {
    int w = std::min(left, 255);
    buffer[static_cast<size_t>(at + w)] = '\0';
    descs.push_back(dbs::FieldDesc{&buffer[static_cast<size_t>(at)], static_cast<uint8_t>(w),
                                   k == 0 ? 'I' : 'K'});
    at += w + 1;
    left -= w;
  }
  // The zero-length entry ends the list; text() and set() stop at it.
  descs.push_back(dbs::FieldDesc{nullptr, 0, 0});
}

// Joins the pieces without their NULs, so offsets in the result are plain record offsets.
std::string RawRecord::text() const {
  std::string s;
  for (const auto& d : descs) {
    if (d.length == 0) break;
    s.append(d.buffer, d.length);
  }
  return s;
}

// Spreads the text over the pieces; a short text is padded with blanks and a long one is cut at
// the record length.
void RawRecord::set(std::string_view t) {
  int at = 0;
  for (auto& d : descs) {
    if (d.length == 0) break;
    for (int k = 0; k < d.length; ++k, ++at) {
      d.buffer[k] = at < static_cast<int>(t.size()) ? t[static_cast<size_t>(at)] : ' ';
    }
    d.buffer[d.length] = '\0';
  }
}

void add_raw(dbs::IxFile& file, RawRecord& rec, std::string_view record, std::string_view key) {
  rec.set(record);
  // A string_view need not end in a NUL, so the key is copied before it is passed as a C string.
  std::string k(key);
  dbs::add_record(file, rec.fields(), k.c_str());
}

namespace {

// Cuts or blank-pads `text` to `width`.
std::string fixed_width(std::string_view text, int width) {
  std::string s(text.substr(0, static_cast<size_t>(width)));
  s.resize(static_cast<size_t>(width), ' ');
  return s;
}

// The record count of an A03B record, "%6ld".
std::string count_text(long count) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*ld", dbs::kLocationCountLength, count);
  // The text must be exactly as wide as its field, or the replace calls that use it would shift
  // the rest of the record.
  return fixed_width(buf, dbs::kLocationCountLength);
}

}  // namespace

std::string location_key(const std::string& prefix, std::string_view code) {
  // With prefix "X", block CUST gives "XCUST" and two blanks.
  return fixed_width(prefix + std::string(code.substr(0, 4)), dbs::kLocationNameLength);
}

std::string location_record(const std::string& prefix, std::string_view code,
                            std::string_view dir, long count) {
  std::string rec(static_cast<size_t>(dbs::kLocationRecordLength), ' ');
  rec.replace(0, dbs::kRecordPrefixWidth, dbs::kNewRecordPrefix);
  // Each replacement is exactly as long as the span it replaces, which keeps the later offsets
  // valid.
  rec.replace(dbs::kLocationNameOffset, dbs::kLocationNameLength, location_key(prefix, code));
  rec.replace(dbs::kLocationDirOffset, dbs::kLocationDirLength,
              fixed_width(dir, dbs::kLocationDirLength));
  rec.replace(dbs::kLocationCountOffset, dbs::kLocationCountLength, count_text(count));
  return rec;
}

void store_location_count(dbs::IxFile& locations, const std::string& prefix,
                          std::string_view code, long count) {
  RawRecord rec(dbs::kLocationRecordLength);
  const std::string key = location_key(prefix, code);
  // A block without a location record is left alone, and the caller is not told.
  if (dbs::read_by_key(locations, rec.fields(), key.c_str()) != 0) return;
  std::string text = rec.text();
  text.replace(dbs::kLocationCountOffset, dbs::kLocationCountLength, count_text(count));
  rec.set(text);
  // This rewrites the record read just above, so no other read on `locations` may come in between.
  dbs::rewrite_current(locations, rec.fields());
}

BlockLocation locate_block(dbs::IxFile& locations, const std::string& root,
                           const std::string& prefix, std::string_view code) {
  BlockLocation loc;
  RawRecord rec(dbs::kLocationRecordLength);
  std::string key = location_key(prefix, code);
  // When there is no record, `found` stays false and the path stays unset, so callers must test
  // `found` first.
  if (dbs::read_by_key(locations, rec.fields(), key.c_str()) != 0) return loc;
  std::string t = rec.text();
  loc.found = true;
  // The directory as the programs read it (named_file.h).
  loc.dir = dbs::location_dir_word(t.c_str());
  loc.count =
      std::atol(t.substr(dbs::kLocationCountOffset, dbs::kLocationCountLength).c_str());
  std::string name = prefix + std::string(code.substr(0, 4));
  // With a drive letter, root plays no part: drive D and directory DATA give "D:DATA\CUST" for
  // block CUST. Without one, root "." gives "./DATA/CUST".
  char drive = t[dbs::kLocationDriveOffset];
  if (drive != ' ' && drive != '\0') {
    // A drive letter goes through the platform's drive mapping, as the programs see it.
    loc.path = std::string(1, drive) + ":" + (loc.dir.empty() ? "" : loc.dir + "\\") + name;
  } else {
    loc.path = root + "/" + (loc.dir.empty() ? "" : loc.dir + "/") + name;
  }
  return loc;
}

bool block_layout_of(const std::string& root, const std::string& prefix, std::string_view code,
                     BlockLayout& out, std::string& error) {
  ScopedFile dict;
  if (!open_system_file(dict, root, prefix, dbs::kDictionaryFileCode, error)) return false;
  bool ok = read_layout(dict, block_code(code), out, error);
  dbs::close_indexed(dict);
  return ok;
}

namespace {

// The layout stays empty here, because the lengths come from the table; described_pair fills it
// for callers that need the fields.
FilePair system_pair(const std::string& root, const std::string& prefix, const SystemFile& f) {
  FilePair p;
  p.label = "SYS/" + prefix + f.code;
  p.code = f.code;
  p.path = system_file_path(root, prefix, f.code);
  p.reclen = f.reclen;
  p.keylen = f.keylen;
  p.key_offset = f.key_offset;
  p.is_system = true;
  return p;
}

// Takes both files already open, so a listing opens them once for all blocks. The pair is filled
// step by step: if the dictionary fails, it still carries the path and count from A03B along with
// the problem.
FilePair block_pair(const std::string& root, const std::string& prefix, dbs::IxFile& locations,
                    dbs::IxFile& dict, const std::string& code) {
  FilePair p;
  p.code = code;
  p.label = code;
  BlockLocation loc = locate_block(locations, root, prefix, code);
  if (!loc.found) {
    p.problem = plat::trim(code) + " is not a block of this installation (A03B has no record " +
                "for " + plat::trim(location_key(prefix, code)) + ")";
    return p;
  }
  p.label = (loc.dir.empty() ? "" : loc.dir + "/") + prefix + code;
  p.path = loc.path;
  p.located_count = loc.count;
  std::string error;
  if (!read_layout(dict, code, p.layout, error)) {
    p.problem = error;
    return p;
  }
  p.reclen = p.layout.record_length;
  p.keylen = p.layout.key_length;
  return p;
}

}  // namespace

std::vector<FilePair> installation_pairs(const std::string& root, const std::string& prefix) {
  std::vector<FilePair> pairs;
  for (const auto& f : kSystemFiles) pairs.push_back(system_pair(root, prefix, f));

  // The blocks are found through A03B and described by A13B: when either cannot be read,
  // the blocks cannot be listed, which is a finding of its own.
  FilePair unlisted;
  unlisted.label = "blocks";
  std::string error;
  ScopedFile locations, dict;
  if (!open_system_file(locations, root, prefix, dbs::kLocationFileCode, error) ||
      !open_system_file(dict, root, prefix, dbs::kDictionaryFileCode, error)) {
    unlisted.problem = "not checked: " + error;
    pairs.push_back(unlisted);
    return pairs;
  }
  try {
    // The codes are collected before any block is described, because block_pair reads the same
    // `locations` file by key, which must not be mixed into this sequential walk.
    std::vector<std::string> codes;
    RawRecord rec(dbs::kLocationRecordLength);
    dbs::rewind_file(locations);
    while (dbs::read_next(locations, rec.fields()) == 0) {
      std::string key = rec.text().substr(dbs::kLocationNameOffset, dbs::kLocationNameLength);
      // A key that passes begins with the whole prefix, so the substr below stays in range. With
      // prefix "X", the key "XCUST" yields CUST.
      if (key.compare(0, prefix.size(), prefix) != 0) continue;
      std::string code = key.substr(prefix.size(), 4);
      while (!code.empty() && code.back() == ' ') code.pop_back();
      if (!code.empty()) codes.push_back(block_code(code));
    }
    for (const auto& code : codes) {
      // System files are already in the list from the table, so a location record for one must not
      // add it twice.
      if (find_system_file(code)) continue;
      pairs.push_back(block_pair(root, prefix, locations, dict, code));
    }
  } catch (const dbs::RestartSignal& s) {
    // Pairs described before the error stay in the list; the extra entry marks the list as
    // incomplete.
    unlisted.problem = "not all checked: reading A03B or A13B ended in file error " +
                       std::to_string(s.status);
    pairs.push_back(unlisted);
  }
  return pairs;
}

FilePair find_pair(const std::string& root, const std::string& prefix, std::string_view code) {
  // A system file is answered from the table alone, so it can be found even when A03B or A13B
  // cannot be opened.
  if (const SystemFile* f = find_system_file(code)) return system_pair(root, prefix, *f);
  FilePair p;
  p.code = block_code(code);
  p.label = p.code;
  std::string error;
  ScopedFile locations, dict;
  if (!open_system_file(locations, root, prefix, dbs::kLocationFileCode, error)) {
    p.problem = error;
    return p;
  }
  if (!open_system_file(dict, root, prefix, dbs::kDictionaryFileCode, error)) {
    p.problem = error;
    return p;
  }
  // Passing p.code is sound although p is being replaced: block_pair returns a separate object,
  // and p is assigned only after the call.
  p = block_pair(root, prefix, locations, dict, p.code);
  dbs::close_indexed(dict);
  dbs::close_indexed(locations);
  return p;
}


bool described_pair(const std::string& root, const std::string& prefix, std::string_view code,
                    FilePair& pair, std::string& error) {
  pair = find_pair(root, prefix, code);
  if (!pair.problem.empty()) {
    error = pair.problem;
    return false;
  }
  if (pair.is_system) {
    // A system file's lengths are built in, so the dictionary has to agree with them, or its field
    // offsets would not fit the records. For other blocks the lengths were taken from the layout
    // itself and need no such test.
    if (!block_layout_of(root, prefix, pair.code, pair.layout, error)) return false;
    if (pair.layout.record_length != pair.reclen || pair.layout.key_length != pair.keylen) {
      error = "the dictionary's description of " + pair.code + " (record length " +
              std::to_string(pair.layout.record_length) + ", key length " +
              std::to_string(pair.layout.key_length) + ") does not match the file";
      return false;
    }
  }
  return true;
}



DataScan scan_data_records(const std::string& path, int reclen,
                           const std::function<void(int32_t, std::string_view)>& visit) {
  DataScan scan;
  int h = plat::dos_open(path, plat::OpenMode::Read);
  // `readable` stays false only when the file cannot be opened, which sets that case apart from an
  // empty file.
  if (h < 0) return scan;
  scan.readable = true;
  scan.size = plat::dos_file_size(h);
  // Each record is followed by CR LF. With a record length of 98 a block is 100 bytes, so a file
  // of 251 bytes ends in a partial record of 51 bytes at offset 200.
  const int64_t block = reclen + 2;
  // Whole runs of blocks per read: a scan of a large file costs a few reads, not one each.
  const int64_t run = block * std::max<int64_t>(1, kScanReadBytes / block);
  std::vector<char> buf(static_cast<size_t>(run));
  int64_t pos = 0;
  int64_t have_from = 0, have_to = 0;  // the file bytes buf holds
  while (pos < scan.size) {
    // A single Ctrl-Z as the last byte is the DOS end-of-file mark. This test must come before the
    // one for a partial record, which would otherwise report that byte.
    if (pos == scan.size - 1) {
      char last = 0;
      if (pos >= have_from && pos < have_to) {
        last = buf[static_cast<size_t>(pos - have_from)];
      } else {
        plat::dos_read_at(h, pos, &last, 1);
      }
      if (last == dbs::kCtrlZ) break;
    }
    if (scan.size - pos < block) {
      scan.problems.push_back("the file ends with a partial record of " +
                              std::to_string(scan.size - pos) + " bytes at offset " +
                              std::to_string(pos));
      break;
    }
    if (pos + block > have_to) {
      // Rounded down to whole blocks, so a record never straddles two reads. The partial-record
      // test above guarantees at least one block here.
      const int64_t want = std::min(run, (scan.size - pos) / block * block);
      if (plat::dos_read_at(h, pos, buf.data(), static_cast<size_t>(want)) != want) {
        scan.problems.push_back("read error at offset " + std::to_string(pos));
        break;
      }
      have_from = pos;
      have_to = pos + want;
    }
    const char* rec = buf.data() + (pos - have_from);
    if (rec[reclen] != '\r' || rec[reclen + 1] != '\n') {
      scan.problems.push_back("the record at offset " + std::to_string(pos) +
                              " does not end in CR LF (wrong record length or damage)");
      // Stops after ten problems, since a wrong record length would otherwise report nearly every
      // record of a large file.
      if (scan.problems.size() >= 10) break;
    } else if (rec[0] != '\0') {
      // A record whose first byte is NUL is passed over without a report. The view points into the
      // read buffer, so a visitor that keeps the text must copy it.
      visit(static_cast<int32_t>(pos), std::string_view(rec, static_cast<size_t>(reclen)));
    }
    pos += block;
  }
  plat::dos_close(h);
  return scan;
}

DataScan scan_data_file(const std::string& path, int reclen) {
  // Collected in a separate list because `scan` gets its value only when the call returns, after
  // the visits are over.
  std::vector<std::pair<int32_t, std::string>> records;
  DataScan scan = scan_data_records(path, reclen, [&](int32_t pos, std::string_view text) {
    records.emplace_back(pos, std::string(text));
  });
  scan.records = std::move(records);
  return scan;
}

std::string pair_key(const FilePair& pair, std::string_view record) {
  // A system file's key is one contiguous span of the record; a block's key is put together by its
  // layout.
  if (pair.is_system) {
    return std::string(record.substr(static_cast<size_t>(pair.key_offset),
                                     static_cast<size_t>(pair.keylen)));
  }
  return pair.layout.key_of(record);
}

}  // namespace dbtool
