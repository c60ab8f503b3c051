// dbtool check: verifies every file pair of an installation and prints one line per file.
#include <ostream>

#include "storage/datafile_check.h"
#include "storage/fatal.h"
#include "storage/ixfile.h"
#include "platform/dosfile.h"
#include "tools/dbtool.h"
#include "tools/installation.h"
#include "tools/progress.h"
#include "platform/text.h"

namespace dbtool {

namespace {

// The problems of one pair: the index on its own, the data file's framing, and the two
// against each other (every entry names a live record carrying its key; every live record
// has exactly one entry).
// A change that a program was cut off in is completed (or undone) under the pair's lock,
// as the next program to use the pair would do, so that the check sees the files as every
// program will. Returns what was found: "" when nothing was waiting.
std::string settle_pair(const FilePair& pair, std::vector<std::string>& problems) {
  ScopedFile file;
  std::string error;
  try {
    if (!open_pair(file, pair.path, pair.reclen, pair.keylen, error)) return "";
    dbs::FileOperation op(file, true);
    op.finish();
  } catch (const dbs::RestartSignal& s) {
    problems.push_back("an interrupted change could not be completed: file error " +
                       std::to_string(s.status));
    return "";
  }
  const int recovered = file.file.index.recovered;
  file.file.index.recovered = dbs::kIxNothingPending;
  if (recovered == dbs::kIxCompleted) return "completed an interrupted change";
  if (recovered == dbs::kIxUndone) return "undid an interrupted change";
  return "";
}

// `count` receives the number of problems (the listed ones and those only counted).
std::vector<std::string> check_pair(const FilePair& pair, long* live_records,
                                    std::string& settled, long* count) {
  std::vector<std::string> problems;
  *count = 1;
  if (!pair.problem.empty()) return {pair.problem};
  const std::string data = pair.path + ".TXT";
  const std::string index = pair.path + ".ISI";
  if (!plat::dos_exists(data)) problems.push_back("the data file " + data + " is missing");
  if (!plat::dos_exists(index)) problems.push_back("the index file " + index + " is missing");
  *count = static_cast<long>(problems.size());
  if (!problems.empty()) return problems;
  settled = settle_pair(pair, problems);
  *count = static_cast<long>(problems.size());
  if (!problems.empty()) return problems;

  // The key fields come first in every record, so the key is one run of bytes.
  const int key_offset = pair.is_system ? pair.key_offset : pair.layout.field(1)->offset;
  dbs::DataFileCheck r =
      dbs::check_data_file(data.c_str(), index.c_str(), pair.reclen, pair.keylen, key_offset);
  *live_records = static_cast<long>(r.live_records);
  if (!r.readable) problems.push_back("the data file cannot be read");
  problems.insert(problems.end(), r.findings.begin(), r.findings.end());
  *count = static_cast<long>(problems.size() + r.more_findings);
  if (r.more_findings > 0) {
    problems.push_back("... and " + std::to_string(r.more_findings) + " more");
  }
  if (r.bad_line > 0) {
    problems.push_back("dbtool repair " + plat::trim(pair.code) +
                       " puts the records back in step (the lines it cannot read are kept aside)");
  }
  return problems;
}

}  // namespace

int cmd_check(const Invocation& in, ToolIo& io) {
  bool damaged = false;
  const std::vector<FilePair> pairs = installation_pairs(in.root, in.prefix);
  // The result lines go to the output while the bar stands on the error stream, often the
  // same terminal: the bar is blanked before each file's lines and drawn again after them.
  Progress progress(io.err, io.err_is_terminal, "dbtool check", static_cast<int64_t>(pairs.size()));
  for (const FilePair& pair : pairs) {
    long live = 0;
    std::string settled;
    long count = 0;
    std::vector<std::string> problems = check_pair(pair, &live, settled, &count);
    progress.clear();
    struct StepAfter {  // the bar comes back after this file's lines, however they end
      Progress& p;
      std::ostream& out;
      ~StepAfter() {
        out.flush();
        p.step();
      }
    } step_after{progress, io.out};
    if (problems.empty()) {
      io.out << pair.label << ": ok (" << live << (live == 1 ? " record" : " records");
      if (!settled.empty()) io.out << "; " << settled;
      // The count is kept up by the programs at their end; a run that did not end in order
      // leaves it behind. Worth knowing, but not damage.
      if (pair.located_count >= 0 && pair.located_count != live) {
        io.out << "; its A03B record count says " << pair.located_count;
      }
      io.out << ")\n";
      continue;
    }
    damaged = true;
    io.out << pair.label << ": " << count << " problem(s)\n";
    for (const auto& p : problems) io.out << "  " << p << "\n";
  }
  progress.finish();
  return damaged ? kExitFinding : kExitOk;
}

}  // namespace dbtool
