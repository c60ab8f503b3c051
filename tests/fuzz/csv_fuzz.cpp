// CSV text as a spreadsheet or an editor leaves it, parsed as dbtool's load reads it. A
// parsed record written back with the CSV writer and parsed again gives the same fields, so
// a dump of what was read reads back the same. A record read again on its own, from its
// start to the next record's, gives the same fields and line (the load reads each row
// twice, the second time that way).
//
// Input: the CSV text.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tools/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<dbtool::CsvRow> rows;
  dbtool::CsvError error;
  const bool ok = dbtool::csv_parse(text, rows, error);
  if (!ok && (error.line < 1 || error.text.empty())) {
    std::fprintf(stderr, "==fuzz== refusal without line or text\n");
    std::abort();
  }
  {
    size_t pos = 0;
    int line = 1;
    dbtool::CsvRecord record;
    dbtool::CsvError step_error;
    std::vector<std::pair<size_t, int>> starts;  // each record's start and line
    while (dbtool::csv_next(text, pos, line, record, step_error) == dbtool::CsvStep::kRecord) {
      starts.emplace_back(record.start, record.line);
    }
    for (size_t r = 0; r < starts.size() && r < rows.size(); ++r) {
      const size_t end = r + 1 < starts.size() ? starts[r + 1].first : text.size();
      const std::string_view alone = text.substr(starts[r].first, end - starts[r].first);
      size_t at = 0;
      int counted = 1;
      for (size_t i = 0; i < starts[r].first; ++i) counted += text[i] == '\n';
      dbtool::CsvRecord again;
      if (dbtool::csv_next(alone, at, counted, again, step_error) != dbtool::CsvStep::kRecord ||
          again.line != rows[r].line || again.line != starts[r].second ||
          std::vector<std::string>(again.fields.begin(),
                                   again.fields.begin() + static_cast<std::ptrdiff_t>(again.count)) !=
              rows[r].fields) {
        std::fprintf(stderr, "==fuzz== the record of line %d reads otherwise on its own\n",
                     rows[r].line);
        std::abort();
      }
    }
  }
  for (const dbtool::CsvRow& row : rows) {
    // A record of one empty field is an empty line, which the reader skips by design.
    if (row.fields.size() == 1 && row.fields[0].empty()) continue;
    std::vector<dbtool::CsvRow> again;
    dbtool::CsvError again_error;
    const std::string line = dbtool::csv_line(row.fields);
    if (!dbtool::csv_parse(line, again, again_error) || again.size() != 1 ||
        again[0].fields != row.fields) {
      std::fprintf(stderr, "==fuzz== the record of line %d does not read back as written\n",
                   row.line);
      std::abort();
    }
  }
  return 0;
}

namespace fuzz {

// The demo's blocks as dbtool dump writes them, and records with quotes and line breaks.
std::vector<std::string> fuzz_seeds() {
  std::vector<std::string> seeds = demo_dumps();
  seeds.push_back(dbtool::csv_line({"NUMBER", "NAME", "NOTE"}) +
                  dbtool::csv_line({"1", " Smith, J ", "said \"hi\"\r\nand left"}) + "2,,x\n");
  return seeds;
}

}  // namespace fuzz
