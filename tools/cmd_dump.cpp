// dbtool dump: a block as CSV, in key order, on standard output, in UTF-8 (or the bytes as
// stored with --raw-bytes). On a terminal control bytes are shown escaped; into a file or a
// pipe the CSV is exact.
#include <ostream>

#include "tools/charset.h"
#include "tools/csv.h"
#include "tools/dbtool.h"
#include "tools/installation.h"
#include "platform/text.h"

namespace dbtool {

int cmd_dump(const Invocation& in, ToolIo& io) {
  std::string error;
  FilePair pair;
  if (!described_pair(in.root, in.prefix, in.code, pair, error)) {
    io.err << "dbtool dump: " << error << "\n";
    return kExitFinding;
  }
  ScopedFile file;
  if (!open_pair(file, pair.path, pair.reclen, pair.keylen, error)) {
    io.err << "dbtool dump: " << error << "\n";
    return kExitFinding;
  }
  std::vector<std::string> row{kRestrictionColumn};
  for (const auto& f : pair.layout.fields) {
    if (f.stored) row.push_back(f.name);
  }
  const bool raw_bytes = in.args.has("raw-bytes");
  auto write = [&](const std::vector<std::string>& values) {
    const std::string line = csv_line(values);
    if (!io.out_is_terminal) {
      io.out << line;
    } else {
      // The line end is the CSV's own; only the values are escaped.
      io.out << terminal_safe(line.substr(0, line.size() - 2)) << "\n";
    }
  };
  write(row);
  RawRecord rec(pair.reclen);
  dbs::rewind_file(file);
  long count = 0;
  while (dbs::read_next(file, rec.fields()) == 0) {
    std::string text = rec.text();
    row.assign(1, plat::trim(text.substr(dbs::kPrefixRestrictionOffset,
                                          dbs::kPrefixRestrictionSize)));
    for (const auto& f : pair.layout.fields) {
      if (!f.stored) continue;
      std::string v = text.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.width));
      while (!v.empty() && v.back() == ' ') v.pop_back();
      // Numbers are stored right-aligned; load aligns them again.
      if (f.data_type == 'N') v = plat::trim(v);
      row.push_back(raw_bytes ? v : cp437_to_utf8(v));
    }
    write(row);
    ++count;
  }
  dbs::close_indexed(file);
  io.err << "dbtool dump: " << count << (count == 1 ? " record" : " records") << " of "
         << pair.code << "\n";
  return kExitOk;
}

}  // namespace dbtool
