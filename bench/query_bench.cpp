// Query benchmark: the runtime's own scan (run_scan with the Total action) over 1,000,000
// records of 60 bytes, beside SQLite counting the same rows in the same run, and beside one
// plain read of the data file from the page cache (the floor for any full scan). Every figure
// is run 5 times; the mean, median and spread are reported.
//
//   TotalAll        Total with '!': every record, only its prefix unpacked
//   FloatingScan    one = criterion, Floating, on the name; 1% of the records match
//   IndexRange      a + range on the key through the index; 1% of the keys lie in it
//   ReadOnce        the data file read once in 64 KiB reads
//   Sqlite*         SELECT count(*) ... LIKE '%xq%' (a full scan) and ... k BETWEEN (the key
//                   index) on a table of the same rows
//
// Record: prefix (6), key "%08d" (8), name (30), city (16) = 60 bytes, then CR LF.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program/program_reset.h"
#include "runtime/commands/total_command.h"
#include "runtime/runtime_state.h"
#include "runtime/seek.h"
#include "storage/btree.h"
#include "storage/ixfile.h"
#include "sysfiles/dictionary.h"

namespace {

constexpr int kRecords = 1000000;
constexpr int kReclen = 60;
constexpr int kMatchEvery = 100;       // 1% of the names hold the token
constexpr const char* kToken = "xq";
constexpr int kRangeLow = 400000;      // the key range: 1% of the keys
constexpr int kRangeHigh = kRangeLow + kRecords / 100 - 1;

std::string key_text(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08d", i);
  return buf;
}

// The name of record i: a fixed-width text; every kMatchEvery-th holds the token inside.
std::string name_text(int i) {
  char buf[64];
  if (i % kMatchEvery == 7) {
    std::snprintf(buf, sizeof buf, "Name %07d %s Ltd", i, kToken);
  } else {
    std::snprintf(buf, sizeof buf, "Name %07d Trading Ltd", i);
  }
  std::string s(buf);
  s.resize(30, ' ');
  return s;
}

std::string city_text(int i) {
  static const char* const kCities[] = {"Albany", "Newark", "Hartford", "Erie", "Boston"};
  std::string s = kCities[i % 5];
  s.resize(16, ' ');
  return s;
}

struct Setup {
  std::string dir;
  char prefix[7] = "Y  0  ";
  char key[9] = {}, name[31] = {}, city[17] = {};
  sqlite3* db = nullptr;

  Setup() {
    char tmpl[] = "/tmp/dbs_query_bench_XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    std::filesystem::current_path(dir);
    dbs::reset_program_state();
    dbrun::runtime_state_reset();
    dbrun::seek_state_reset();

    dbs::Dictionary& d = dbs::dictionary();
    d.fields = {{prefix, 6, 'K'}, {key, 8, 'K'}, {name, 30, 'K'}, {city, 16, 'K'}, {nullptr, 0, ' '}};
    d.record_length = kReclen;
    d.key_length = 8;
    d.highest_field = 3;
    {
      dbs::IxIndex icb;
      dbs::ix_create(icb, (dir + "/DATA.ISI").c_str(), 8, 0);
      dbs::ix_close(icb);
      std::ofstream(dir + "/DATA.TXT", std::ios::trunc | std::ios::binary);
    }
    if (dbs::register_indexed(d.data_file, dir + "/DATA", kReclen, 8, "TXT", "ISI") != 0) {
      std::abort();
    }
    for (int i = 0; i < kRecords; ++i) {
      std::memcpy(key, key_text(i).c_str(), 9);
      std::memcpy(name, name_text(i).c_str(), 31);
      std::memcpy(city, city_text(i).c_str(), 17);
      dbs::add_record(d.data_file, d.fields.data(), key);
    }
    dbs::close_indexed(d.data_file);

    if (sqlite3_open((dir + "/bench.db").c_str(), &db) != SQLITE_OK) std::abort();
    exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    exec("CREATE TABLE t (k TEXT PRIMARY KEY, name TEXT, city TEXT);");
    exec("BEGIN;");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &ins, nullptr);
    for (int i = 0; i < kRecords; ++i) {
      const std::string k = key_text(i), n = name_text(i), c = city_text(i);
      sqlite3_bind_text(ins, 1, k.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, n.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 3, c.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    exec("COMMIT;");
  }
  ~Setup() {
    sqlite3_close(db);
    dbs::close_all(1);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  long long count(const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    long long n = -1;
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

dbrun::SeekCriterion criterion(char op, int field, char kind, const std::string& low,
                               const std::string& high = "") {
  dbrun::SeekCriterion c;
  c.op = op;
  c.field = static_cast<int16_t>(field);
  c.match_kind = kind;
  std::strncpy(c.low_value, low.c_str(), dbrun::kCriterionValueSize);
  std::strncpy(c.high_value, high.c_str(), dbrun::kCriterionValueSize);
  c.length = static_cast<int16_t>(low.size());
  return c;
}

// One Total scan with `c` as the only criterion; returns the records counted.
int32_t total_scan(const dbrun::SeekCriterion& c, bool index_range) {
  dbs::Dictionary& d = dbs::dictionary();
  dbrun::RuntimeState& rt = dbrun::runtime_state();
  dbrun::SeekState& s = dbrun::seek_state();
  rt.current_command = 'T';
  rt.subcommand = c.op;
  s.criteria = dbrun::CriteriaTable{};
  s.criteria.items[0] = c;
  s.criteria.count = 1;
  s.selected_count = 0;
  s.scan_source = dbrun::kScanData;
  dbs::rewind_file(d.data_file);
  if (index_range) {
    s.criteria.index_criterion = 0;
    s.index_low = s.criteria.items[0].low_value;
    s.index_high = s.criteria.items[0].high_value;
    s.scan_source = dbrun::kScanIndexRange;
    if (dbs::read_flag_by_key(d.data_file, d.fields.data(), s.index_low) == 0) {
      dbs::read_prev(d.data_file, d.fields.data());
    }
  }
  dbrun::run_scan(nullptr, dbrun::total_record_action);
  return s.selected_count;
}

void BM_TotalAll(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    if (total_scan(criterion('!', 0, ' ', ""), false) != kRecords) state.SkipWithError("count");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_FloatingScan(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    if (total_scan(criterion('=', 2, 'F', kToken), false) != kRecords / kMatchEvery) {
      state.SkipWithError("count");
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_IndexRange(benchmark::State& state) {
  setup();
  const std::string low = key_text(kRangeLow), high = key_text(kRangeHigh);
  for (auto _ : state) {
    if (total_scan(criterion('+', 1, ' ', low, high), true) != kRangeHigh - kRangeLow + 1) {
      state.SkipWithError("count");
    }
  }
}

void BM_ReadOnce(benchmark::State& state) {
  setup();
  const std::string path = setup().dir + "/DATA.TXT";
  std::vector<char> buf(64 * 1024);
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    long long total = 0;
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) total += n;
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_SqliteLikeScan(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    if (s.count("SELECT count(*) FROM t WHERE name LIKE '%xq%'") != kRecords / kMatchEvery) {
      state.SkipWithError("count");
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_SqliteKeyRange(benchmark::State& state) {
  Setup& s = setup();
  const std::string sql = "SELECT count(*) FROM t WHERE k BETWEEN '" + key_text(kRangeLow) +
                          "' AND '" + key_text(kRangeHigh) + "'";
  for (auto _ : state) {
    if (s.count(sql.c_str()) != kRangeHigh - kRangeLow + 1) state.SkipWithError("count");
  }
}

}  // namespace

BENCHMARK(BM_TotalAll)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FloatingScan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_IndexRange)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadOnce)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SqliteLikeScan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SqliteKeyRange)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
