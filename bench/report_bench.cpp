// Report benchmark: a report over 1,000,000 records with two break levels and totals,
// printed to a spool file, against writing the same bytes line by line through one buffered
// stream (the limit: what the file system takes for this output).
//
// The records come in break order: the customer (level 2) changes every 100 records, the
// order (level 1) every 10. The page header is the standard 80-column heading on pages of 60
// lines; every order closes with its total, every customer with its total and the number of
// its orders, and the report with the grand totals.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program/print_route.h"
#include "program/program_reset.h"
#include "runtime/report_run.h"
#include "runtime/report_state.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/report_format.h"

namespace {

constexpr int kRecords = 1000000;

struct Setup {
  std::string dir;
  char prefix[7] = "Y  0  ";
  char customer[9] = {}, order[6] = {}, amount[10] = {};
  dbs::ReportFormat format;
  std::vector<char> records;  // the field texts of every record, back to back

  static constexpr size_t kRecordSize = 8 + 5 + 9;

  Setup() {
    char tmpl[] = "/tmp/dbs_report_bench_XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    std::filesystem::create_directory(dir + "/SYS");
    std::filesystem::current_path(dir);
    dbs::reset_program_state();
    dbs::set_cb_system_dir("SYS\\");
    dbs::set_cb_port("01");
    dbs::set_cb_user_name("BENCH");
    dbs::set_cb_month("03");
    dbs::set_cb_day("21");
    dbs::set_cb_year("26");
    dbs::set_cb_block_id("ORDL   ");

    dbs::ReportLayout l;
    l.block_id = "ORDL";
    l.name = "BENCH";
    l.page_length = 60;
    l.header_lines = 9;
    l.detail_lines = 1;
    l.break_levels = 2;
    l.breaks[0] = dbs::ReportBreak{true, 0, 2};
    l.breaks[1] = dbs::ReportBreak{true, 0, 1};
    auto item = [](char kind, int section, int line, int column, int number,
                   const char* text, int slot) {
      dbs::ReportItem it;
      it.kind = kind;
      it.section = section;
      it.line = line;
      it.column = column;
      it.number = number;
      it.text = text;
      it.slot = slot;
      return it;
    };
    l.items = {
        item('S', 1, 7, 1, dbs::kRfSpecialHeading80, "", 0),
        item('P', 1, 9, 3, 0, "CUSTOMER", 0),
        item('P', 1, 9, 14, 0, "ORDER", 0),
        item('P', 1, 9, 26, 0, "AMOUNT", 0),
        item('V', 2, 10, 3, 1, "", 0),
        item('V', 2, 10, 14, 2, "T", 0),
        item('V', 2, 10, 22, 3, "F(7.2,)", 0),
        item('P', 3, 11, 14, 0, "ORDER TOTAL", 0),
        item('T', 3, 11, 26, 3, "F(9.2,)", 1),
        item('P', 4, 12, 3, 0, "CUSTOMER TOTAL", 0),
        item('T', 4, 12, 26, 3, "F(9.2,)", 1),
        item('T', 4, 12, 50, dbs::kRfSubBreakTotal, "F(3.)", 2),
    };
    std::vector<dbs::ReportFormatRecord> records;
    std::string error;
    dbs::ReportBreak none[dbs::kRfMaxLevels];
    if (!dbs::encode_report_format(l, none, records, error)) std::abort();
    format.header = records[0];
    format.records.assign(records.begin() + 1, records.end());

    this->records.resize(kRecords * kRecordSize + 1);
    for (int i = 0; i < kRecords; ++i) {
      std::snprintf(this->records.data() + i * kRecordSize, kRecordSize + 1, "C%07d%5d%9.2f",
                    i / 100, (i / 10) % 100000, (i % 1000) / 4.0);
    }
  }

  void fields() {
    dbs::dictionary().fields = {{prefix, 6, 'I'},
                                {customer, 8, 'K'},
                                {order, 5, 'I'},
                                {amount, 9, 'I'},
                                {nullptr, 0, 0}};
  }

  std::string spool() const { return dir + "/SYS/P01.Prt"; }

  // One whole report run.
  void run_report() {
    std::filesystem::remove(spool());
    fields();
    dbrun::report_run_reset();
    dbrun::ReportRun& r = dbrun::report_run();
    std::snprintf(r.name, sizeof r.name, "BENCH ");
    r.start_time = "09:07:00";
    r.destination = dbs::kDestSpool;
    if (dbs::open_print_dest(dbs::kDestScreen, dbs::kDestSpool) != 0) std::abort();
    if (dbrun::report_take_format(format) != dbrun::ReportTake::kTaken) std::abort();
    dbrun::report_banner();
    // Each record lands in the field buffers as a read by the scan would put it there.
    for (int i = 0; i < kRecords; ++i) {
      const char* rec = records.data() + i * kRecordSize;
      std::memcpy(customer, rec, 8);
      std::memcpy(order, rec + 8, 5);
      std::memcpy(amount, rec + 13, 9);
      dbrun::report_record();
    }
    dbrun::end_report();
    dbs::close_print_handle();
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_ReportToSpool(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) s.run_report();
  const auto bytes = std::filesystem::file_size(s.spool());
  state.counters["records/s"] =
      benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ReportToSpool)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same bytes, line by line through one buffered stream.
void BM_SameBytesBufferedWrite(benchmark::State& state) {
  Setup& s = setup();
  if (!std::filesystem::exists(s.spool())) s.run_report();
  std::vector<std::string> lines;
  {
    std::ifstream in(s.spool(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string all = ss.str();
    size_t from = 0;
    while (from < all.size()) {
      size_t nl = all.find('\n', from);
      size_t end = nl == std::string::npos ? all.size() : nl + 1;
      lines.push_back(all.substr(from, end - from));
      from = end;
    }
  }
  const std::string out = s.dir + "/SYS/LIMIT.PRT";
  for (auto _ : state) {
    std::FILE* f = std::fopen(out.c_str(), "wb");
    for (const std::string& line : lines) std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
  state.counters["records/s"] =
      benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SameBytesBufferedWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
