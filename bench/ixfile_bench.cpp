// Storage benchmark: the indexed file manager against SQLite on the same workload.
//
// For 100,000 and 1,000,000 random 10-byte keys with 40-byte records: bulk add, random
// lookups by key, a full walk in key order, and deleting a random half of the keys. SQLite
// runs the same workload on a table with the key as primary key, with prepared statements
// and each phase in one transaction (the inserts, the lookups, the deletes), with its default
// settings otherwise (the walk reads in a single statement). Every figure is printed beside
// its SQLite twin with their ratio in a summary table at the end, followed by the peak memory
// of a separate process that runs our whole 1,000,000-key workload.
//
// Our figures include what sharing a file pair between programs costs: every operation takes
// and releases the index file's lock and checks its change counter, and every change is
// written to the files before its operation returns. SQLite's inserts and deletes, by
// contrast, are written once per phase (one transaction each).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "storage/btree.h"
#include "storage/ixfile.h"

namespace {

constexpr int kKeyLen = 10;
constexpr int kRecLen = 40;
constexpr int kSmall = 100000;
constexpr int kLarge = 1000000;
constexpr long kPeakLimitKb = 50 * 1024;

// ---- the workload ----

// N distinct keys that look random: i scrambled by a multiplier coprime to 36^10, written
// in base 36. Keys live in one flat array (kKeyLen bytes each, no terminators).
struct Workload {
  int n = 0;
  std::vector<char> keys;
  std::vector<int> read_order;    // a permutation of 0..n-1
  std::vector<int> delete_order;  // n/2 distinct indexes

  explicit Workload(int count) : n(count), keys(static_cast<size_t>(count) * kKeyLen) {
    const unsigned long long space = 3656158440062976ULL;  // 36^10
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < n; ++i) {
      // Two affine steps modulo 36^10 with multipliers coprime to 36: a bijection.
      using u128 = unsigned __int128;
      unsigned long long x = static_cast<unsigned long long>(
          (static_cast<u128>(i) * 6364136223846793007ULL + 1442695040888963407ULL) % space);
      x = static_cast<unsigned long long>((static_cast<u128>(x) * 2862933555777941759ULL + 7) %
                                          space);
      char* k = &keys[static_cast<size_t>(i) * kKeyLen];
      for (int d = kKeyLen - 1; d >= 0; --d) {
        k[d] = digits[x % 36];
        x /= 36;
      }
    }
    std::mt19937 rng(12345);
    read_order.resize(n);
    std::iota(read_order.begin(), read_order.end(), 0);
    std::shuffle(read_order.begin(), read_order.end(), rng);
    delete_order = read_order;
    std::shuffle(delete_order.begin(), delete_order.end(), rng);
    delete_order.resize(n / 2);
  }
  const char* key(int i) const { return &keys[static_cast<size_t>(i) * kKeyLen]; }
  // The 40-byte record of key i: record prefix, key, data.
  void record(int i, char* out) const {
    std::memcpy(out, "Y  0  ", 6);
    std::memcpy(out + 6, key(i), kKeyLen);
    std::snprintf(out + 16, kRecLen - 16 + 1, "%-24d", i);
  }
};

const Workload& workload(int n) {
  static std::map<int, Workload*> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, new Workload(n)).first;
  return *it->second;
}

std::string& work_dir() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/ixfile_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
  }
  return dir;
}

std::string file_base(const std::string& name, int n) {
  return work_dir() + "/" + name + std::to_string(n);
}

// Figures gathered for the summary: nanoseconds per operation by phase, size and engine.
struct Figure {
  double ours = 0;
  double sqlite = 0;
};
std::map<std::pair<int, int>, Figure> figures;  // (phase, n)
const char* const kPhaseNames[] = {"bulk add_record", "random read_by_key", "read_next walk",
                                   "delete_by_key half"};
enum Phase { kAdd, kRead, kWalk, kDelete };

void record_figure(benchmark::State& state, Phase phase, int n, bool ours, double seconds,
                   long ops) {
  double ns = seconds * 1e9 / static_cast<double>(ops);
  Figure& f = figures[{phase, n}];
  (ours ? f.ours : f.sqlite) = ns;
  state.counters["ns_per_op"] = ns;
  state.SetItemsProcessed(state.iterations() * ops);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ---- our indexed files ----

struct OurFile {
  dbs::IxFile file;
  char rec[kRecLen + 1] = {};
  dbs::FieldDesc list[2] = {{rec, kRecLen, 'I'}, {nullptr, 0, 0}};
};

void create_pair(const std::string& base) {
  dbs::IxIndex icb;
  dbs::ix_create(icb, (base + ".ISI").c_str(), kKeyLen, 0);
  dbs::ix_close(icb);
  std::ofstream(base + ".TXT", std::ios::trunc | std::ios::binary);
}

void open_pair(OurFile& f, const std::string& base) {
  dbs::ixfile_reset();
  if (dbs::register_indexed(f.file, base, kRecLen, kKeyLen, "TXT", "ISI") != 0) std::abort();
}

void ours_add_all(const Workload& w, const std::string& base) {
  create_pair(base);
  OurFile f;
  open_pair(f, base);
  char key[kKeyLen + 1] = {};
  for (int i = 0; i < w.n; ++i) {
    w.record(i, f.rec);
    std::memcpy(key, w.key(i), kKeyLen);
    dbs::add_record(f.file, f.list, key);
  }
  dbs::close_all(1);
}

// The pair every reading phase starts from, built once per size.
const std::string& ours_built(int n) {
  static std::map<int, std::string> built;
  auto it = built.find(n);
  if (it != built.end()) return it->second;
  std::string base = file_base("built", n);
  ours_add_all(workload(n), base);
  return built[n] = base;
}

int ours_read_random(const Workload& w, const std::string& base) {
  OurFile f;
  open_pair(f, base);
  char key[kKeyLen + 1] = {};
  int found = 0;
  for (int i : w.read_order) {
    std::memcpy(key, w.key(i), kKeyLen);
    found += dbs::read_by_key(f.file, f.list, key) == 0;
  }
  dbs::close_all(1);
  return found;
}

int ours_walk(const std::string& base) {
  OurFile f;
  open_pair(f, base);
  dbs::rewind_file(f.file);
  int seen = 0;
  while (dbs::read_next(f.file, f.list) == 0) ++seen;
  dbs::close_all(1);
  return seen;
}

int ours_delete_half(const Workload& w, const std::string& base) {
  OurFile f;
  open_pair(f, base);
  char key[kKeyLen + 1] = {};
  int deleted = 0;
  for (int i : w.delete_order) {
    std::memcpy(key, w.key(i), kKeyLen);
    deleted += dbs::delete_by_key(f.file, key) >= 0;
  }
  dbs::close_all(1);
  return deleted;
}

void copy_pair(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  for (const char* ext : {".TXT", ".ISI"}) {
    fs::copy_file(from + ext, to + ext, fs::copy_options::overwrite_existing);
  }
}

void BM_Ours_Add(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Workload& w = workload(n);
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ours_add_all(w, file_base("add", n));
    double s = seconds_since(t0);
    state.SetIterationTime(s);
    total += s;
  }
  record_figure(state, kAdd, n, true, total / state.iterations(), n);
}

void BM_Ours_Read(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Workload& w = workload(n);
  const std::string& base = ours_built(n);
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int found = ours_read_random(w, base);
    double s = seconds_since(t0);
    if (found != n) state.SkipWithError("a key was not found");
    state.SetIterationTime(s);
    total += s;
  }
  record_figure(state, kRead, n, true, total / state.iterations(), n);
}

void BM_Ours_Walk(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& base = ours_built(n);
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int seen = ours_walk(base);
    double s = seconds_since(t0);
    if (seen != n) state.SkipWithError("the walk missed records");
    state.SetIterationTime(s);
    total += s;
  }
  record_figure(state, kWalk, n, true, total / state.iterations(), n);
}

void BM_Ours_DeleteHalf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Workload& w = workload(n);
  const std::string& base = ours_built(n);
  const std::string scratch = file_base("del", n);
  double total = 0;
  for (auto _ : state) {
    copy_pair(base, scratch);
    auto t0 = std::chrono::steady_clock::now();
    int deleted = ours_delete_half(w, scratch);
    double s = seconds_since(t0);
    if (deleted != n / 2) state.SkipWithError("a delete missed");
    state.SetIterationTime(s);
    total += s;
  }
  record_figure(state, kDelete, n, true, total / state.iterations(), n / 2);
}

// ---- SQLite ----

sqlite3* sql_open(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
  return db;
}

void sql_exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

sqlite3_stmt* sql_prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
  return st;
}

void sqlite_add_all(const Workload& w, const std::string& path) {
  std::filesystem::remove(path);
  sqlite3* db = sql_open(path);
  sql_exec(db, "CREATE TABLE t (k BLOB PRIMARY KEY, v BLOB NOT NULL)");
  sql_exec(db, "BEGIN");
  sqlite3_stmt* ins = sql_prepare(db, "INSERT INTO t (k, v) VALUES (?, ?)");
  char rec[kRecLen + 1];
  for (int i = 0; i < w.n; ++i) {
    w.record(i, rec);
    sqlite3_bind_blob(ins, 1, w.key(i), kKeyLen, SQLITE_STATIC);
    sqlite3_bind_blob(ins, 2, rec, kRecLen, SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sql_exec(db, "COMMIT");
  sqlite3_close(db);
}

const std::string& sqlite_built(int n) {
  static std::map<int, std::string> built;
  auto it = built.find(n);
  if (it != built.end()) return it->second;
  std::string path = file_base("built", n) + ".db";
  sqlite_add_all(workload(n), path);
  return built[n] = path;
}

void BM_Sqlite_Add(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Workload& w = workload(n);
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    sqlite_add_all(w, file_base("add", n) + ".db");
    double s = seconds_since(t0);
    state.SetIterationTime(s);
    total += s;
  }
  record_figure(state, kAdd, n, false, total / state.iterations(), n);
}

void BM_Sqlite_Read(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Workload& w = workload(n);
  const std::string& path = sqlite_built(n);
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    sqlite3* db = sql_open(path);
    sql_exec(db, "BEGIN");  // one read transaction: the page cache survives between lookups
    sqlite3_stmt* sel = sql_prepare(db, "SELECT v FROM t WHERE k = ?");
    char rec[kRecLen];
    int found = 0;
    for (int i : w.read_order) {
      sqlite3_bind_blob(sel, 1, w.key(i), kKeyLen, SQLITE_STATIC);
      if (sqlite3_step(sel) == SQLITE_ROW) {
        std::memcpy(rec, sqlite3_column_blob(sel, 0), kRecLen);
        ++found;
      }
      sqlite3_reset(sel);
    }
    benchmark::DoNotOptimize(rec);
    sqlite3_finalize(sel);
    sql_exec(db, "COMMIT");
    sqlite3_close(db);
    double s = seconds_since(t0);
    if (found != n) state.SkipWithError("a key was not found");
    state.SetIterationTime(s);
    total += s;
  }
  record_figure(state, kRead, n, false, total / state.iterations(), n);
}

void BM_Sqlite_Walk(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = sqlite_built(n);
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    sqlite3* db = sql_open(path);
    sqlite3_stmt* sel = sql_prepare(db, "SELECT k, v FROM t ORDER BY k");
    char rec[kRecLen];
    int seen = 0;
    while (sqlite3_step(sel) == SQLITE_ROW) {
      std::memcpy(rec, sqlite3_column_blob(sel, 1), kRecLen);
      ++seen;
    }
    benchmark::DoNotOptimize(rec);
    sqlite3_finalize(sel);
    sqlite3_close(db);
    double s = seconds_since(t0);
    if (seen != n) state.SkipWithError("the walk missed rows");
    state.SetIterationTime(s);
    total += s;
  }
  record_figure(state, kWalk, n, false, total / state.iterations(), n);
}

void BM_Sqlite_DeleteHalf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Workload& w = workload(n);
  const std::string& path = sqlite_built(n);
  const std::string scratch = file_base("del", n) + ".db";
  double total = 0;
  for (auto _ : state) {
    std::filesystem::copy_file(path, scratch, std::filesystem::copy_options::overwrite_existing);
    auto t0 = std::chrono::steady_clock::now();
    sqlite3* db = sql_open(scratch);
    sql_exec(db, "BEGIN");
    sqlite3_stmt* del = sql_prepare(db, "DELETE FROM t WHERE k = ?");
    int deleted = 0;
    for (int i : w.delete_order) {
      sqlite3_bind_blob(del, 1, w.key(i), kKeyLen, SQLITE_STATIC);
      if (sqlite3_step(del) != SQLITE_DONE) std::abort();
      deleted += sqlite3_changes(db);
      sqlite3_reset(del);
    }
    sqlite3_finalize(del);
    sql_exec(db, "COMMIT");
    sqlite3_close(db);
    double s = seconds_since(t0);
    if (deleted != n / 2) state.SkipWithError("a delete missed");
    state.SetIterationTime(s);
    total += s;
  }
  record_figure(state, kDelete, n, false, total / state.iterations(), n / 2);
}

#define DBS_BENCH(fn)                                                            \
  BENCHMARK(fn)->Arg(kSmall)->Arg(kLarge)->Iterations(1)->UseManualTime()->Unit( \
      benchmark::kMillisecond)

DBS_BENCH(BM_Ours_Add);
DBS_BENCH(BM_Sqlite_Add);
DBS_BENCH(BM_Ours_Read);
DBS_BENCH(BM_Sqlite_Read);
DBS_BENCH(BM_Ours_Walk);
DBS_BENCH(BM_Sqlite_Walk);
DBS_BENCH(BM_Ours_DeleteHalf);
DBS_BENCH(BM_Sqlite_DeleteHalf);

// Runs our whole 1,000,000-key workload in a child process and returns its peak resident
// memory in kilobytes (the child's own ru_maxrss, untouched by SQLite or the parent's data).
// The child is this program started afresh with kPeakRunFlag; it is started before the
// benchmarks run, while this process is still small, since the peak a child reports also
// covers the pages it shared with its parent before exec.
constexpr const char* kPeakRunFlag = "--ixfile-peak-run";

int peak_run(int n) {
  const Workload w(n);
  std::string base = file_base("peak", n);
  ours_add_all(w, base);
  bool good = ours_read_random(w, base) == n && ours_walk(base) == n &&
              ours_delete_half(w, base) == n / 2;
  std::filesystem::remove_all(work_dir());
  return good ? 0 : 1;
}

long ours_peak_rss_kb() {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execl("/proc/self/exe", "ixfile_bench", kPeakRunFlag, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return ru.ru_maxrss;
}

void print_summary() {
  std::printf("\n%-20s %9s %14s %14s %10s\n", "operation", "keys", "ours ns/op", "SQLite ns/op",
              "ours/SQLite");
  for (const auto& [k, f] : figures) {
    if (f.ours == 0 || f.sqlite == 0) continue;
    std::printf("%-20s %9d %14.0f %14.0f %10.2f\n", kPhaseNames[k.first], k.second, f.ours,
                f.sqlite, f.ours / f.sqlite);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kPeakRunFlag) == 0) return peak_run(kLarge);
  const long peak = ours_peak_rss_kb();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  if (peak < 0) {
    std::printf("\npeak memory of our 1,000,000-key run: the run failed\n");
  } else {
    std::printf("\npeak memory of our 1,000,000-key run: %.1f MB (limit %.0f MB)%s\n",
                peak / 1024.0, kPeakLimitKb / 1024.0,
                peak < kPeakLimitKb ? "" : "  OVER THE LIMIT");
  }
  std::filesystem::remove_all(work_dir());
  return peak >= 0 && peak < kPeakLimitKb ? 0 : 1;
}
