// dbtool repair: puts the records of a data file back in step with their line ends and
// rebuilds its index.
//
// A data file is records of reclen bytes, each ended by CR LF. An editor that made one line a
// character longer (or wrote LF line ends) leaves every record after it out of step, and
// every program then reads them wrong. The repair reads the file line by line instead: a
// line of reclen bytes (ended by CR LF, LF alone, or nothing at the end of the file) is a
// record; any other line, and a record whose key was already taken by an earlier one, is
// listed with its line number and byte offset and written, as it was, to a file beside the
// data file (extension BAD), so that nothing is lost. Blank (deleted) records are dropped.
// The records are written to a new data file that replaces the old one in one step once it
// is on the disk; then the index is rebuilt from it.
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

#include "platform/dosfile.h"
#include "storage/ixfile.h"
#include "tools/charset.h"
#include "tools/dbtool.h"
#include "tools/installation.h"

namespace dbtool {

namespace {

struct Line {
  int64_t number = 0;
  int64_t offset = 0;
  std::string text;  // without its line end
};

std::vector<Line> split_lines(const std::string& bytes) {
  std::vector<Line> lines;
  size_t end = bytes.size();
  // One Ctrl-Z may close a DOS text file.
  if (end > 0 && bytes[end - 1] == dbs::kCtrlZ) --end;
  size_t start = 0;
  int64_t number = 1;
  while (start < end) {
    size_t lf = bytes.find('\n', start);
    size_t stop = lf == std::string::npos || lf >= end ? end : lf;
    std::string text = bytes.substr(start, stop - start);
    if (!text.empty() && text.back() == '\r' && stop != end) text.pop_back();
    lines.push_back({number++, static_cast<int64_t>(start), text});
    start = stop == end ? end : stop + 1;
  }
  return lines;
}

bool write_whole(const std::string& path, const std::string& bytes) {
  int h = plat::dos_create(path);
  if (h < 0) return false;
  bool ok = bytes.empty() ||
            plat::dos_write(h, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
  ok = ok && plat::dos_sync(h) == 0;
  plat::dos_close(h);
  return ok;
}

}  // namespace

int cmd_repair(const Invocation& in, ToolIo& io) {
  FilePair pair = find_pair(in.root, in.prefix, in.code);
  if (!pair.problem.empty()) {
    io.err << "dbtool repair: " << pair.problem << "\n";
    return kExitFinding;
  }
  const std::string data = pair.path + ".TXT";
  std::ifstream file(data, std::ios::binary);
  if (!file) {
    io.err << "dbtool repair: cannot read " << data << "\n";
    return kExitFinding;
  }
  std::ostringstream content;
  content << file.rdbuf();
  file.close();
  const std::string bytes = content.str();

  std::string kept, set_aside;
  std::map<std::string, int64_t> key_line;
  long records = 0, listed = 0;
  for (const Line& line : split_lines(bytes)) {
    std::string why;
    if (static_cast<int>(line.text.size()) != pair.reclen) {
      why = std::to_string(line.text.size()) + " characters where a record has " +
            std::to_string(pair.reclen);
    } else if (line.text[0] == '\0') {
      continue;  // a deleted record
    } else {
      auto [it, fresh] = key_line.emplace(pair_key(pair, line.text), line.number);
      if (fresh) {
        kept += line.text + "\r\n";
        ++records;
        continue;
      }
      why = "its key is the one of line " + std::to_string(it->second);
    }
    ++listed;
    set_aside += line.text + "\r\n";
    std::string shown = line.text.substr(0, 40);
    io.out << pair.label << ": line " << line.number << " (byte offset " << line.offset
           << ") not kept: " << why << ": \"" << terminal_safe(cp437_to_utf8(shown))
           << (line.text.size() > 40 ? "..." : "") << "\"\n";
  }
  if (kept == bytes) {
    io.out << pair.label << ": the records are whole; ";
  } else {
    const std::string fresh = pair.path + ".NXT";
    if (!write_whole(fresh, kept) || plat::dos_replace(fresh, data) != 0) {
      plat::dos_delete(fresh);
      io.err << "dbtool repair: cannot write " << data << "; it is left as it was\n";
      return kExitFinding;
    }
    if (listed > 0) {
      const std::string aside = pair.path + ".BAD";
      if (!write_whole(aside, set_aside)) {
        io.err << "dbtool repair: cannot write " << aside << "\n";
      } else {
        io.out << pair.label << ": the " << listed << " line(s) not kept are in " << aside
               << "\n";
      }
    }
    io.out << pair.label << ": " << records << " record(s) rewritten; ";
  }
  io.out << "rebuilding the index\n";
  dbs::close_all(1);
  const int rebuilt = cmd_rebuild(in, io);
  if (rebuilt != kExitOk) return rebuilt;
  return listed > 0 ? kExitFinding : kExitOk;
}

}  // namespace dbtool
