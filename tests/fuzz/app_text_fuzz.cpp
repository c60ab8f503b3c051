// The application text files as import-app reads them: a dictionary, screen or report file
// parsed, checked against the fields of the dictionary it names (or of the demo's customers),
// and, when it parses, rendered again and parsed back, which must give the same records.
//
// Input: the file's bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/app_text.h"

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
