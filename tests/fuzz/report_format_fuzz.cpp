// The report format file A18B as found on disk: a report of the demo read by key and
// decoded as the report run and the report designer read it, then encoded and stored back
// as the designer's save does, and read and decoded once more.
//
// Input: two parts: a control byte choosing the report and the report format data file.
// The index is built for it with the index writer: the 13-character key is the block ID,
// name and sequence number that every record holds at offset 6.
#include <string>
#include <vector>

#include "storage/ixfile.h"
#include "sysfiles/report_format.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Report {
  const char* block;
  const char* name;
};
const Report kReports[] = {{"CUST", "CLIST"}, {"ORDL", "BYCUST"}, {"ORDL", "PARTS"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::split_parts(data, size, 2);
  fuzz::ByteSource ctl{parts[0]};
  const Report& report = kReports[ctl.next() % std::size(kReports)];
  const std::string base = fuzz::scratch_dir() + "/A18B";
  fuzz::write_pair(base, parts[1], dbs::kReportFormatRecordLength, dbs::kReportFormatKeyLength);

  fuzz::FdCheck fds;
  dbs::ixfile_reset();
  {
    dbs::IxFile file;
    int opened = -1;
    fuzz::run_guarded([&] {
      opened = dbs::register_indexed(file, base, dbs::kReportFormatRecordLength,
                                     dbs::kReportFormatKeyLength, "TXT", "ISI");
    });
    if (opened == 0) {
      fuzz::run_guarded([&] {
        dbs::ReportFormat stored;
        if (dbs::read_report_format(file, report.block, report.name, stored) !=
            dbs::ReportReadResult::kFound) {
          return;
        }
        dbs::ReportLayout layout;
        dbs::decode_report_format(stored, layout);
        std::string error;
        if (!dbs::write_report_format(file, layout, error)) return;
        dbs::ReportFormat again;
        if (dbs::read_report_format(file, report.block, report.name, again) ==
            dbs::ReportReadResult::kFound) {
          dbs::ReportLayout relaid;
          dbs::decode_report_format(again, relaid);
        }
      });
    }
    fuzz::run_guarded([] { dbs::close_all(1); });
    dbs::ixfile_reset();
  }
  return 0;
}

namespace fuzz {

// The demo's report formats, once for each of its reports.
std::vector<std::string> fuzz_seeds() {
  std::string formats = read_file(pristine_installation() + "/SYS/A18B.TXT");
  std::vector<std::string> seeds;
  for (size_t r = 0; r < std::size(kReports); ++r) {
    seeds.push_back(join_parts({std::string(1, static_cast<char>(r)), formats}));
  }
  return seeds;
}

}  // namespace fuzz
