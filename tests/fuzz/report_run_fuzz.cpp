// The report run on the report format file A18B as found on disk: a report of a demo block
// chosen by name at the runtime's prompt (three attempts), loaded into the run, and printed
// over the block's first records to the screen or the spool file; the same records then read
// and decoded as the report designer does, and encoded again.
//
// Input: two parts: control bytes (block and report, destination, how many records) and the
// report format data file. The index is built for it with the index writer: the 13-character
// key is the block ID, name and sequence number that every record holds at offset 6.
#include <string>
#include <vector>

#include "program/print_route.h"
#include "runtime/commands/report_command.h"
#include "runtime/report_run.h"
#include "runtime/runtime_state.h"
#include "runtime/startup.h"
#include "storage/ixfile.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/report_format.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Pick {
  const char* block_id;  // the call block's
  const char* name;      // the report typed at the prompt
};
const Pick kReports[] = {{"CUST1", "CLIST"}, {"ORDL1", "BYCUST"}, {"ORDL1", "PARTS"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::split_parts(data, size, 2);
  fuzz::ByteSource ctl{parts[0]};
  const Pick& pick = kReports[ctl.next() % std::size(kReports)];
  const bool to_screen = ctl.next() % 2 == 1;
  const int records = ctl.next() % 40;
  const std::string work = fuzz::scratch_dir() + "/work";
  fuzz::copy_installation(work);
  fuzz::write_pair(work + "/SYS/A18B", parts[1], dbs::kReportFormatRecordLength,
                   dbs::kReportFormatKeyLength);

  // Three attempts at the name (no password), each message answered; then the title, the
  // sequence check answered Y, and ENTER for every wait of the screen's pager.
  std::string keys;
  for (int i = 0; i < 3; ++i) keys += std::string(pick.name) + "{ENTER}{ENTER}{ENTER}";
  keys += "TITLE{ENTER}Y{ENTER}";
  for (int i = 0; i < 40; ++i) keys += "{ENTER}";
  fuzz::FdCheck fds;
  // The designer's side reads the report store through this file. It outlives the session,
  // whose end closes every file still registered: a fatal inside the read leaves it so.
  dbs::IxFile file;
  {
    fuzz::RuntimeSession session(work, pick.block_id, "MAIN", keys);
    bool started = false;
    fuzz::run_guarded([&] {
      dbrun::runtime_startup();
      started = true;
    });
    if (started) {
      fuzz::run_guarded([&] {
        dbrun::runtime_state().current_command = 'R';
        dbrun::runtime_state().subcommand = '!';
        if (!to_screen) dbs::open_print_dest(dbs::kDestScreen, dbs::kDestSpool);
        dbrun::load_report_format();
        dbrun::report_banner();
        dbs::Dictionary& d = dbs::dictionary();
        for (int i = 0; i < records && dbs::read_next(d.data_file, d.fields.data()) == 0; ++i) {
          if (!dbrun::report_record()) break;
        }
        dbrun::end_report();
      });
      dbs::close_print_handle();  // the program's exit would close it
      // The designer's side: the same report read, decoded and encoded again.
      fuzz::run_guarded([&] {
        if (dbs::register_indexed(file, "SYS/A18B", dbs::kReportFormatRecordLength,
                                  dbs::kReportFormatKeyLength, "TXT", "ISI") != 0) {
          return;
        }
        dbs::ReportFormat stored;
        const std::string block = std::string(pick.block_id).substr(0, 4);
        if (dbs::read_report_format(file, block, pick.name, stored) ==
            dbs::ReportReadResult::kFound) {
          dbs::ReportLayout layout;
          dbs::decode_report_format(stored, layout);
          dbs::ReportBreak none[dbs::kRfMaxLevels];
          std::vector<dbs::ReportFormatRecord> encoded;
          std::string error;
          dbs::encode_report_format(layout, none, encoded, error);
        }
        dbs::close_indexed(file);
      });
    }
  }
  return 0;
}

namespace fuzz {

// The demo's report formats: each of its reports, to the screen and to the spool file.
std::vector<std::string> fuzz_seeds() {
  std::string formats = read_file(pristine_installation() + "/SYS/A18B.TXT");
  std::vector<std::string> seeds;
  for (int report = 0; report < 3; ++report) {
    for (int screen = 0; screen < 2; ++screen) {
      std::string ctl{static_cast<char>(report), static_cast<char>(screen), '\x0c'};
      seeds.push_back(join_parts({ctl, formats}));
    }
  }
  return seeds;
}

}  // namespace fuzz
