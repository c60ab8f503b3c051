// dbtool check: verifies every file pair of an installation and prints one line per file.
#include <map>
#include <ostream>

#include "common/index_check.h"
#include "platform/dosfile.h"
#include "tools/dbtool.h"
#include "tools/installation.h"

namespace dbtool {

namespace {

// The problems of one pair: the index on its own, the data file on its own, then the two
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

  dbs::IndexCheck ix = dbs::check_index_file(index.c_str(), pair.keylen, true);
  for (const auto& f : ix.findings) problems.push_back("index: " + f);
  if (ix.more_findings > 0) {
    problems.push_back("index: " + std::to_string(ix.more_findings) + " more problems");
  }
  DataScan scan = scan_data_file(data, pair.reclen);
  if (!scan.readable) problems.push_back("the data file cannot be read");
  for (const auto& p : scan.problems) problems.push_back("data: " + p);
  *live_records = static_cast<long>(scan.records.size());
  if (!problems.empty()) return problems;

  std::map<int32_t, const std::string*> live;
  for (const auto& [pos, text] : scan.records) live.emplace(pos, &text);
  std::map<int32_t, int> entries_per_record;
  int reported = 0;
  auto note = [&](std::string s) {
    if (++reported <= 10) problems.push_back(std::move(s));
  };
  for (const auto& e : ix.entries) {
    auto it = live.find(e.recpos);
    if (it == live.end()) {
      note("the key '" + e.key + "' points at offset " + std::to_string(e.recpos) +
           ", where no record is");
      continue;
    }
    std::string key = pair_key(pair, *it->second);
    std::string stored = e.key;
    stored.resize(key.size(), ' ');
    if (key != stored) {
      note("the key '" + e.key + "' points at the record at offset " + std::to_string(e.recpos) +
           ", whose key is '" + key + "'");
    }
    ++entries_per_record[e.recpos];
  }
  for (const auto& [pos, text] : scan.records) {
    int n = entries_per_record[pos];
    if (n == 0) {
      note("the record at offset " + std::to_string(pos) + " (key '" + pair_key(pair, text) +
           "') is not in the index");
    } else if (n > 1) {
      note("the record at offset " + std::to_string(pos) + " has " + std::to_string(n) +
           " index entries");
    }
  }
  if (reported > 10) problems.push_back(std::to_string(reported - 10) + " more problems");
  return problems;
}

}  // namespace

int cmd_check(const std::vector<std::string>& args, ToolIo& io) {
  ParsedArgs a;
  std::string error;
  if (!parse_args(args, {"prefix"}, 0, 1, a, error)) return usage_error("check", error, io);
  const std::string root = a.positional.empty() ? "." : a.positional[0];
  const std::string prefix = a.get("prefix");
  if (!valid_prefix(prefix, error)) return usage_error("check", error, io);
  if (!holds_installation(root, prefix)) {
    io.err << "dbtool check: " << root << " holds no installation\n";
    return kExitFinding;
  }
  bool damaged = false;
  for (const FilePair& pair : installation_pairs(root, prefix)) {
    long live = 0;
    std::vector<std::string> problems = check_pair(pair, &live);
    if (problems.empty()) {
      io.out << pair.label << ": ok (" << live << " records";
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
