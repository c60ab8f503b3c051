// The application text files as import-app reads them: a dictionary, screen or report file
// parsed, checked against the fields of the dictionary it names (or of the demo's customers),
// and, when it parses, rendered again and parsed back, which must give the same records.
//
// Input: the file's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tools/app_text.h"
#include "tools/dbtool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  dbtool::TextProblem problem;
  switch (dbtool::text_kind(text)) {
    case 'D': {
      dbtool::DictText d, again;
      if (!dbtool::parse_dict_text(text, d, problem)) return 0;
      std::string rendered = dbtool::render_dict_text(d.block, d.records);
      if (!dbtool::parse_dict_text(rendered, again, problem) || again.records != d.records) {
        __builtin_trap();
      }
      return 0;
    }
    case 'S':
    case 'R': {
      dbtool::FormatText f, again;
      if (!dbtool::parse_format_text(text, f, problem)) return 0;
      dbtool::FieldTable fields;
      for (int k = 1; k <= 12; ++k) fields[k] = {k * 3, "PROMPT " + std::to_string(k)};
      if (f.what == 'S') {
        dbtool::check_screen_text(f, fields, problem);
      } else {
        dbtool::check_report_text(f, fields, problem);
      }
      std::string rendered =
          f.what == 'S' ? dbtool::render_screen_text(f.block, f.name, f.records, fields)
                        : dbtool::render_report_text(f.block, f.name, f.records, fields);
      if (!dbtool::parse_format_text(rendered, again, problem) || again.records != f.records) {
        __builtin_trap();
      }
      return 0;
    }
    default:
      return 0;
  }
}

namespace fuzz {

// The demo's application as `dbtool export-app` writes it: every dictionary, screen and
// report file.
std::vector<std::string> fuzz_seeds() {
  const std::string dir = scratch_dir() + "/app_seeds";
  std::filesystem::remove_all(dir);
  std::ostringstream out, err;
  dbtool::ToolIo io{out, err};
  const char* argv[] = {"dbtool", "export-app", pristine_installation().c_str(), dir.c_str()};
  if (dbtool::dbtool_main(4, argv, io) != 0) {
    std::fprintf(stderr, "fuzz: dbtool export-app failed: %s\n", err.str().c_str());
    std::abort();
  }
  std::vector<std::string> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) seeds.push_back(read_file(entry.path().string()));
  }
  std::filesystem::remove_all(dir);
  return seeds;
}

}  // namespace fuzz
