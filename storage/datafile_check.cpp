/*
 * Compares a data file with its index in three passes over two arrays of one byte per record: the
 * first marks live records, the second counts the index entries that point at each, and the third
 * looks for live records whose count is not 1. Problems go through Collector into the result and
 * checking carries on, unless the record length, the file or its size is unusable. When the
 * records look out of step, find_bad_line reads the file again by line ends instead of fixed
 * steps, and its finding is put first. The report functions only turn a finished result into text.
 */
#include "storage/datafile_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "storage/index_check.h"
#include "storage/ixfile.h"
#include "platform/dosfile.h"

namespace dbs {

namespace {

constexpr size_t kChunkBytes = 64 * 1024;

// Holds a reference, so the result must outlive it. Findings past the limit are only counted,
// which keeps memory bounded on a badly damaged file.
struct Collector {
  DataFileCheck& result;
  void add(const std::string& text) {
    if (result.findings.size() < static_cast<size_t>(kDataCheckMaxFindings)) {
      result.findings.push_back(text);
    } else {
      ++result.more_findings;
    }
  }
};

// Key bytes as readable text: printable ASCII as it is, anything else as \xNN.
std::string shown(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

// The arguments are passed on as long long, so a format may hold only %lld, at most three of them.
// Text beyond 199 characters is cut, which is why keys and paths are joined on outside.
std::string fmt(const char* format, long long a, long long b = 0, long long c = 0) {
  char buf[200];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

// The key bytes of the record at pos, cut at the first NUL as index keys are listed.
bool record_key(int handle, int64_t pos, int key_offset, int keylen, std::string& key) {
  // The caller must have checked keylen against kIxMaxKeyLen, since the read goes straight into
  // this buffer. On a short read key keeps its old value.
  char buf[kIxMaxKeyLen + 1] = {};
  long n = plat::dos_read_at(handle, pos + key_offset, buf, keylen);
  if (n != keylen) return false;
  key.assign(buf, strnlen(buf, keylen));
  return true;
}

}  // namespace

DataFileCheck check_data_file(const char* data_path, const char* index_path, int reclen,
                              int keylen, int key_offset) {
  DataFileCheck r;
  Collector out{r};
  if (reclen < 1 || reclen > kMaxRecordLength) {
    out.add(fmt("the record length %lld is outside 1 to %lld", reclen, kMaxRecordLength));
    return r;
  }
  int h = plat::dos_open(data_path, plat::OpenMode::Read);
  if (h < 0) {
    out.add("the data file cannot be opened");
    return r;
  }
  // The step from one record to the next, CR LF included: a reclen of 98 gives 100, so record 3
  // starts at byte 300.
  const int64_t block = reclen + 2;
  r.file_size = plat::dos_file_size(h);
  if (r.file_size < 0) {
    out.add("the length of the data file cannot be read");
    plat::dos_close(h);
    return r;
  }
  r.readable = true;
  r.records = r.file_size / block;
  int64_t rest = r.file_size % block;
  // Only a single byte left over can be the closing Ctrl-Z. With 100-byte blocks, 301 bytes are 3
  // records and rest 1; if that byte is Ctrl-Z, rest becomes 0 and no finding is made.
  if (rest == 1) {
    char last = 0;
    if (plat::dos_read_at(h, r.file_size - 1, &last, 1) == 1 && last == kCtrlZ) {
      r.closing_ctrl_z = true;
      rest = 0;
    }
  }
  if (rest != 0) {
    out.add(fmt("the file length %lld is not a whole number of %lld-byte records (%lld bytes "
                "left over)",
                r.file_size, block, rest));
  }
  // Record positions are 32-bit: records beyond them cannot be addressed by the index.
  const int64_t addressable = (int64_t{INT32_MAX} + 1) / block;
  // With 100-byte blocks the limit is 21474836 records, the last starting at 2147483500, which
  // still fits in 32 bits. The cap also bounds the two arrays below.
  if (r.records > addressable) {
    out.add(fmt("the data file holds %lld records; only the first %lld can be addressed",
                r.records, addressable));
    r.records = addressable;
  }

  // Pass 1: every record, in physical order.
  std::vector<uint8_t> live(static_cast<size_t>(r.records), 0);
  std::vector<uint8_t> refs(static_cast<size_t>(r.records), 0);
  // At least one record per read, because a block larger than the chunk would give 0 and the loop
  // would never advance. A 128-byte block gives 512 records.
  const int64_t per_chunk = std::max<int64_t>(1, static_cast<int64_t>(kChunkBytes) / block);
  std::vector<char> buf(static_cast<size_t>(per_chunk * block));
  for (int64_t first = 0; first < r.records; first += per_chunk) {
    int64_t count = std::min(per_chunk, r.records - first);
    long n = plat::dos_read_at(h, first * block, buf.data(), static_cast<size_t>(count * block));
    // The record count shrinks to what was read, so entries pointing further on are reported as
    // outside the file. The flags of the unread records stay 0, and pass 3 passes over them.
    if (n != count * block) {
      out.add(fmt("the data file cannot be read at offset %lld", first * block));
      r.readable = false;
      r.records = first;
      break;
    }
    for (int64_t i = 0; i < count; ++i) {
      const char* p = buf.data() + i * block;
      int64_t pos = (first + i) * block;
      if (p[block - 2] != '\r' || p[block - 1] != '\n') {
        // The test for misframed records below searches the findings for this wording, so both
        // texts must change together. At most two findings can precede this pass, so the first of
        // these is always listed and not just counted.
        out.add(fmt("the record at position %lld does not end in CR LF", pos));
      }
      if (p[0] == '\0') {
        ++r.blank_records;
      } else {
        ++r.live_records;
        live[static_cast<size_t>(first + i)] = 1;
      }
    }
  }

  // Pass 2: the index entries.
  IndexCheck ic = check_index_file(index_path, keylen, true);
  // Without a readable index there are no entries to compare, so passes 2 and 3 are both left out.
  if (!ic.readable) {
    out.add("the index cannot be read" +
            (ic.findings.empty() ? std::string() : ": " + ic.findings.front()));
  } else {
    for (const std::string& f : ic.findings) out.add("index: " + f);
    // The header's key length is used, not the argument, which may be 0. If the key does not fit
    // in the record, positions are still checked but keys are not compared.
    const int kl = ic.key_length;
    const bool keys_fit = key_offset >= 0 && kl >= 1 && kl <= kIxMaxKeyLen &&
                          key_offset + kl <= reclen;
    if (!keys_fit) {
      out.add(fmt("the key (%lld characters at offset %lld) does not lie inside the record",
                  kl, key_offset));
    }
    r.index_entries = static_cast<int64_t>(ic.entries.size());
    for (const IndexEntry& e : ic.entries) {
      const int64_t pos = e.recpos;
      // The tests run before the position is used as an array index. With 100-byte blocks and 3
      // records, 0, 100 and 200 pass, while 150 and 300 do not.
      if (pos < 0 || pos % block != 0 || pos / block >= r.records) {
        out.add("the index entry " + shown(e.key) +
                fmt(" points at position %lld, which is no record of the data file", pos));
        continue;
      }
      const size_t i = static_cast<size_t>(pos / block);
      if (!live[i]) {
        out.add("the index entry " + shown(e.key) +
                fmt(" points at the blank record at position %lld", pos));
        continue;
      }
      // The count stops at 255: a byte would wrap from 255 to 0, and the record would then look as
      // if it had no entry.
      if (refs[i] < 255) ++refs[i];
      std::string key;
      // keys_fit comes first because it guarantees that the key length fits record_key's buffer.
      if (keys_fit && record_key(h, pos, key_offset, kl, key) && key != e.key) {
        out.add("the index entry " + shown(e.key) +
                fmt(" points at position %lld, whose key is ", pos) + shown(key));
      }
    }
    // Pass 3: live records and their entries; only a complete entry list can show a
    // record without one.
    for (size_t i = 0; i < live.size(); ++i) {
      if (!live[i] || refs[i] == 1) continue;
      const int64_t pos = static_cast<int64_t>(i) * block;
      // Two entries for one record are a problem even when the index is damaged, so this case does
      // not wait for ic.ok.
      if (refs[i] > 1) {
        out.add(fmt("the record at position %lld has %lld index entries", pos, refs[i]));
      } else if (ic.ok) {
        std::string key;
        // The key is read only while the finding can still be listed. After that add() merely
        // counts, and a disk read for each record would be wasted.
        if (keys_fit && r.findings.size() < static_cast<size_t>(kDataCheckMaxFindings)) {
          record_key(h, pos, key_offset, kl, key);
        }
        out.add(fmt("the record at position %lld", pos) +
                (keys_fit ? " (key " + shown(key) + ")" : std::string()) +
                " has no index entry");
      }
    }
  }
  plat::dos_close(h);
  // Records out of step with the line ends: the line at fault goes first.
  const bool misframed = rest != 0 || std::any_of(r.findings.begin(), r.findings.end(),
      [](const std::string& f) { return f.find("does not end in CR LF") != std::string::npos; });
  // find_bad_line opens the file itself, so the handle above is closed first. If it finds nothing,
  // the findings stay as they are.
  if (misframed && find_bad_line(data_path, reclen, r)) {
    std::string head = fmt("line %lld (byte offset %lld) ", r.bad_line, r.bad_line_offset);
    if (r.bad_line_lf_only) {
      head += "ends in LF alone, not CR LF";
    } else {
      head += fmt("is %lld bytes long with its line end, not %lld", r.bad_line_length, block);
    }
    head += ": the records from there on are out of step";
    r.findings.insert(r.findings.begin(), head);
    // The new first finding may push the list one over its limit. The last one then moves to the
    // count, so the total stays right: 20 listed become 20 listed and 1 more.
    if (r.findings.size() > static_cast<size_t>(kDataCheckMaxFindings)) {
      r.findings.pop_back();
      ++r.more_findings;
    }
  }
  r.ok = r.findings.empty() && r.more_findings == 0;
  return r;
}

bool find_bad_line(const char* data_path, int reclen, DataFileCheck& result) {
  int h = plat::dos_open(data_path, plat::OpenMode::Read);
  if (h < 0) return false;
  const int64_t size = plat::dos_file_size(h);
  std::vector<char> buf(kChunkBytes);
  int64_t line = 1, line_start = 0, pos = 0;
  bool found = false;
  // This and line_start live outside the read loop because a line, or its CR and LF, may be split
  // between two chunks.
  bool cr_before = false;
  while (!found && pos < size) {
    const long n = plat::dos_read_at(h, pos, buf.data(), buf.size());
    if (n <= 0) break;
    for (long i = 0; i < n; ++i, ++pos) {
      const char c = buf[static_cast<size_t>(i)];
      if (c != '\n') {
        // Only the byte directly before the LF counts, so a CR earlier in the line is forgotten at
        // the next byte.
        cr_before = c == '\r';
        continue;
      }
      const int64_t length = pos + 1 - line_start;
      // With a reclen of 98 a good line is 100 bytes. A length of 99 without CR is a full record
      // ended by LF alone; other lengths mean that bytes were added or lost.
      const bool lf_only = !cr_before && length == reclen + 1;
      if (length != reclen + 2 || !cr_before) {
        result.bad_line = line;
        result.bad_line_offset = line_start;
        result.bad_line_length = length;
        result.bad_line_lf_only = lf_only;
        found = true;
        break;
      }
      ++line;
      line_start = pos + 1;
      cr_before = false;
    }
  }
  // A last line without a line end (a closing Ctrl-Z alone is no line).
  if (!found && line_start < size) {
    char last = 0;
    // The length is tested first, so the extra read happens only when exactly one byte follows the
    // last line end.
    const bool ctrl_z = size - line_start == 1 && plat::dos_read_at(h, line_start, &last, 1) == 1 &&
                        last == kCtrlZ;
    if (!ctrl_z) {
      result.bad_line = line;
      result.bad_line_offset = line_start;
      result.bad_line_length = size - line_start;
      found = true;
    }
  }
  plat::dos_close(h);
  return found;
}

std::string data_file_check_report(const char* data_path, const DataFileCheck& result) {
  std::string text = std::string(data_path) + ": ";
  if (result.ok) {
    text += fmt("sound, %lld records (%lld live, %lld blank), ", result.records,
                result.live_records, result.blank_records);
    text += std::to_string(result.index_entries) + " index entries\n";
    return text;
  }
  // The total includes the findings that were not listed: 20 listed and 5 counted read as 25
  // problems, and the text ends with 5 more.
  text += fmt("%lld problems\n", static_cast<long long>(result.findings.size()) +
                                      result.more_findings);
  for (const std::string& f : result.findings) text += "  " + f + "\n";
  if (result.more_findings > 0) text += fmt("  ... and %lld more\n", result.more_findings);
  return text;
}

bool check_data_file(const char* data_path, const char* index_path, int reclen, int keylen,
                     std::string& report, int key_offset) {
  // The int in fifth place selects the overload that returns the result; this one takes a string
  // there.
  DataFileCheck r = check_data_file(data_path, index_path, reclen, keylen, key_offset);
  report = data_file_check_report(data_path, r);
  return r.ok;
}

}  // namespace dbs
