// dbtool check: verifies every file pair of an installation and prints one line per file.
#include <ostream>

#include "storage/datafile_check.h"
#include "platform/dosfile.h"
#include "tools/dbtool.h"
#include "tools/installation.h"

namespace dbtool {

namespace {

// The problems of one pair: the index on its own, the data file's framing, and the two
// against each other (every entry names a live record carrying its key; every live record
// has exactly one entry).
std::vector<std::string> check_pair(const FilePair& pair, long* live_records) {
  std::vector<std::string> problems;
  if (!pair.problem.empty()) return {pair.problem};
  const std::string data = pair.path + ".TXT";
  const std::string index = pair.path + ".ISI";
  if (!plat::dos_exists(data)) problems.push_back("the data file " + data + " is missing");
  if (!plat::dos_exists(index)) problems.push_back("the index file " + index + " is missing");
  if (!problems.empty()) return problems;

  // The key fields come first in every record, so the key is one run of bytes.
  const int key_offset = pair.is_system ? pair.key_offset : pair.layout.field(1)->offset;
  dbs::DataFileCheck r =
      dbs::check_data_file(data.c_str(), index.c_str(), pair.reclen, pair.keylen, key_offset);
  *live_records = static_cast<long>(r.live_records);
  if (!r.readable) problems.push_back("the data file cannot be read");
  problems.insert(problems.end(), r.findings.begin(), r.findings.end());
  if (r.more_findings > 0) {
    problems.push_back(std::to_string(r.more_findings) + " more problems");
  }
  return problems;
}

}  // namespace

int cmd_check(const Invocation& in, ToolIo& io) {
  bool damaged = false;
  for (const FilePair& pair : installation_pairs(in.root, in.prefix)) {
    long live = 0;
    std::vector<std::string> problems = check_pair(pair, &live);
    if (problems.empty()) {
      io.out << pair.label << ": ok (" << live << (live == 1 ? " record" : " records");
      // The count is kept up by the programs at their end; a run that did not end in order
      // leaves it behind. Worth knowing, but not damage.
      if (pair.located_count >= 0 && pair.located_count != live) {
        io.out << "; its A03B record count says " << pair.located_count;
      }
      io.out << ")\n";
      continue;
    }
    damaged = true;
    io.out << pair.label << ": " << problems.size() << " problem(s)\n";
    for (const auto& p : problems) io.out << "  " << p << "\n";
  }
  return damaged ? kExitFinding : kExitOk;
}

}  // namespace dbtool
