// dbtool demo: an installation with the demo application and its generated records.
#include <filesystem>
#include <ostream>

#include "sysfiles/dictionary.h"
#include "sysfiles/named_file.h"
#include "sysfiles/report_format.h"
#include "sysfiles/screen_format.h"
#include "tools/dbtool.h"
#include "tools/demo_app.h"
#include "tools/installation.h"

namespace dbtool {

int cmd_demo(const Invocation& in, ToolIo& io) {
  const std::string& root = in.root;
  const std::string prefix;
  std::string error;

  std::vector<DemoData> data;
  if (!demo_data(data, error)) {
    io.err << "dbtool demo: " << error << "\n";
    return kExitFinding;
  }
  InitResult init = init_installation(root, prefix, 16);
  if (!init.error.empty()) {
    io.err << "dbtool demo: " << init.error << "\n";
    return kExitFinding;
  }

  ScopedFile dict, locations, screens, reports;
  if (!open_system_file(dict, root, prefix, dbs::kDictionaryFileCode, error) ||
      !open_system_file(locations, root, prefix, dbs::kLocationFileCode, error) ||
      !open_system_file(screens, root, prefix, dbs::kScreenFormatCode, error) ||
      !open_system_file(reports, root, prefix, dbs::kReportFormatCode, error)) {
    io.err << "dbtool demo: " << error << "\n";
    return kExitFinding;
  }
  RawRecord field(dbs::kDictRecordLength);
  RawRecord location(dbs::kLocationRecordLength);
  for (const auto& block : demo_blocks()) {
    for (const auto& desc : block.fields) {
      add_raw(dict, field, dict_record_text(block.code, desc), dict_key(block.code, desc.number));
    }
  }
  for (const auto& d : data) {
    const std::string path = data_dir(root) + "/" + prefix + d.code;
    if (!create_file_pair(path, d.layout.key_length, error)) {
      io.err << "dbtool demo: " << error << "\n";
      return kExitFinding;
    }
    ScopedFile file;
    if (!open_pair(file, path, d.layout.record_length, d.layout.key_length, error)) {
      io.err << "dbtool demo: " << error << "\n";
      return kExitFinding;
    }
    RawRecord rec(d.layout.record_length);
    for (const auto& text : d.records) add_raw(file, rec, text, d.layout.key_of(text));
    dbs::close_indexed(file);
    add_raw(locations, location,
            location_record(prefix, d.code, "DATA", static_cast<long>(d.records.size())),
            location_key(prefix, d.code));
  }
  for (const auto& s : demo_screens()) {
    if (!dbs::write_screen_format(screens, s, error)) {
      io.err << "dbtool demo: screen " << s.header.name << ": " << error << "\n";
      return kExitFinding;
    }
  }
  for (const auto& r : demo_reports()) {
    if (!dbs::write_report_format(reports, r, error)) {
      io.err << "dbtool demo: report " << r.name << ": " << error << "\n";
      return kExitFinding;
    }
  }
  dbs::close_indexed(reports);
  dbs::close_indexed(screens);
  dbs::close_indexed(locations);
  dbs::close_indexed(dict);

  io.out << "Demo installation laid out in " << root << ":\n";
  const char* what[] = {"customers", "parts", "order lines"};
  for (size_t k = 0; k < data.size(); ++k) {
    io.out << "  " << data[k].code << "  " << data[k].records.size() << " " << what[k]
           << ", screen MAIN\n";
  }
  io.out << "  A13B  the dictionary itself, screen " << "DICT" << "\n"
         << "Screen " << kDemoAdminScreen << " of CUST shows every record; its password is "
         << kDemoAdminPassword << ".\n"
         << "Reports: CLIST of CUST, BYCUST and PARTS of ORDL (command R).\n"
         << "Start it with: dbtool run dbrun --root " << root << " --block CUST\n";
  return kExitOk;
}

}  // namespace dbtool
