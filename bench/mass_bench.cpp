// Mass benchmark: the runtime's mass change and its Limits and Measure over a block of N
// records, beside SQLite's UPDATE ... WHERE and its aggregates on the same rows, in the same
// run, one table of medians.
//
// The block: KEY "%08d" (8, the key), GRP "G0".."G9" (2), NAME (30), AMOUNT "%10.2f" (10,
// from -2500.00 to 7500.00), NOTE (12); 68 bytes with the record prefix. The records lie in
// a scrambled key order in the data file (record j has key number (j * A + B) mod N), so
// that key order and physical order differ as they do in a file that grew over time.
//
// Workloads, each one whole command as a user runs it on the privileged screen (the command
// bar, the criteria typed by example, the new value, the view-each question answered N, the
// scan, the closing line and its ENTER), driven by a key script on the headless console:
//   change by field   C= GRP = "G3": every record read in physical order, one in ten
//                     selected, its NOTE rewritten; beside it
//                     UPDATE t SET note = ? WHERE grp = 'G3' (no index on grp)
//   change by key     C+ on KEY over a tenth of the keys: the index range read in key order,
//                     every record in it rewritten; beside it
//                     UPDATE t SET note = ? WHERE k BETWEEN ? AND ? (the primary key)
//   measure           M! on AMOUNT: every record; SELECT sum(), avg(), count()
//   limits            L! on AMOUNT: every record; SELECT min(), max()
// Every repetition gives NOTE a value it has not had, so each mass change writes all of its
// records. Each result is checked: the counts, the sums, the extremes.
//
// Each engine runs in a child process of its own (its peak memory is its own): the child
// makes the data once (ours through dbtool: init, the dictionary, the screen, a CSV load),
// then runs the four workloads --reps times in turn and reports each figure; the table shows
// medians. System calls are counted by the shim in syscall_count.cpp.
//
// Usage: mass_bench [--records N] [--reps R] [--engines ours,sqlite]
//   Default: 1,000,000 records, 5 repetitions.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/sqlite_session.h"
#include "bench/syscall_count.h"
#include "platform/bios_key.h"
#include "platform/console.h"
#include "platform/video.h"
#include "program/call_program.h"
#include "program/program_exit.h"
#include "program/program_reset.h"
#include "runtime/command_cycle.h"
#include "runtime/load_screen.h"
#include "runtime/paint_screen.h"
#include "runtime/seek.h"
#include "runtime/startup.h"
#include "storage/fatal.h"
#include "storage/ixfile.h"
#include "sysfiles/dictionary.h"
#include "tools/dbtool.h"

namespace {

using bench::fail;
using bench::kSqliteSettings;
using bench::load_average;
using bench::Sqlite;
using bench::maxrss_kb;
using bench::median;
using bench::with_commas;
using bench::split;

constexpr const char* kChangedGroup = "G3";  // GRP of the records the field criterion selects

enum Workload { kChangeByField, kChangeByKey, kMeasure, kLimits, kWorkloads };
const char* const kWorkloadNames[kWorkloads] = {
    "mass change, C= on a non-key field (10%, physical order)",
    "mass change, C+ on a key range (10%, index)", "Measure M! (every record)",
    "Limits L! (every record)"};

// ---- the data ----

struct Data {
  int n = 0;
  long long stride = 0;  // A of the scramble, prime to n
  long long offset = 0;  // B

  explicit Data(int count) : n(count) {
    stride = std::llround(0.6180339887 * count);
    while (std::gcd(stride, static_cast<long long>(count)) != 1) ++stride;
    offset = count / 3;
  }
  // Key number of the record at physical position j.
  int key_at(int j) const { return static_cast<int>((j * stride + offset) % n); }

  static std::string key(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08d", i);
    return buf;
  }
  static std::string group(int i) { return "G" + std::to_string(i % 10); }
  static std::string name(int i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "Name %07d of the bench", i);
    return buf;
  }
  // Hundredths, so that the texts and the doubles agree exactly.
  static long long cents(int i) { return (static_cast<long long>(i) * 7919) % 1000001 - 250000; }
  static std::string amount(int i) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%10.2f", double(cents(i)) / 100.0);
    return buf;
  }

  // The key range of the key-range change: a tenth of the keys from the middle up.
  int range_low() const { return n / 2; }
  int range_high() const { return n / 2 + n / 10 - 1; }
  int range_count() const { return range_high() - range_low() + 1; }
  int group_count() const {
    int c = 0;
    for (int i = 3; i < n; i += 10) ++c;
    return c;
  }
  // What Measure and Limits must find, summed in physical order as both engines read.
  double total() const {
    double t = 0;
    for (int j = 0; j < n; ++j) t += std::strtod(amount(key_at(j)).c_str(), nullptr);
    return t;
  }
  double lowest() const {
    long long m = cents(0);
    for (int i = 0; i < n; ++i) m = std::min(m, cents(i));
    return double(m) / 100.0;
  }
  double highest() const {
    long long m = cents(0);
    for (int i = 0; i < n; ++i) m = std::max(m, cents(i));
    return double(m) / 100.0;
  }
};

// The NOTE a workload gives its records in repetition `rep` (below kMaxReps): a text no
// earlier one had, within the field's width.
constexpr int kMaxReps = 9999;
std::string note_value(Workload w, int rep) {
  return std::string(w == kChangeByField ? "field " : "range ") + std::to_string(rep);
}

// ---- measuring ----

struct Sample {
  double ns = 0;
  double calls = 0;
};

using Clock = std::chrono::steady_clock;

struct Meter {
  Clock::time_point t0 = Clock::now();
  long long c0 = syscall_count();
  Sample done() const {
    return {std::chrono::duration<double>(Clock::now() - t0).count() * 1e9,
            double(syscall_count() - c0)};
  }
};

void check(const char* engine, const char* what, double got, double want) {
  if (std::fabs(got - want) > 1e-6 * std::max(1.0, std::fabs(want))) {
    char line[160];
    std::snprintf(line, sizeof line, "%s: %s is %.2f, expected %.2f", engine, what, got, want);
    fail(line);
  }
}

// One engine: makes the data in `dir`, then runs every workload `reps` times, calling
// `report` with each sample.
using Report = void (*)(FILE* out, int w, int rep, const Sample& s);
using Runner = void (*)(const Data& d, const std::string& dir, int reps, FILE* out, Report report);

// ---- ours ----

void dbtool_run(std::vector<const char*> args) {
  dbs::reset_program_state();
  args.insert(args.begin(), "dbtool");
  std::ostringstream out, err;
  dbtool::ToolIo io{out, err};
  if (dbtool::dbtool_main(int(args.size()), args.data(), io) != 0) {
    fail(std::string("dbtool ") + args[1] + ": " + err.str());
  }
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) fail("cannot write " + path);
}

// An installation with the block BNCH, its privileged screen MAIN and the N records.
void make_installation(const Data& d, const std::string& dir, const std::string& root) {
  const std::string password = dir + "/password", fields = dir + "/fields.csv",
                    app = dir + "/app", csv = dir + "/data.csv";
  write_file(password, "bench-password-1\n");
  dbtool_run({"init", root.c_str(), "--admin-password-file", password.c_str()});
  write_file(fields,
             "BLOCK,FIELDNO,NAME,PROMPT,WIDTH,KIND\n"
             "BNCH,1,KEY,Key,8.0,K\n"
             "BNCH,2,GRP,Group,2.0,K\n"
             "BNCH,3,NAME,Name,30.0,K\n"
             "BNCH,4,AMOUNT,Amount,10.0,K\n"
             "BNCH,5,NOTE,Note,12.0,K\n");
  dbtool_run({"load", "A13B", fields.c_str(), root.c_str()});
  dbtool_run({"create", "BNCH", root.c_str()});
  // Every command allowed, every record visible (the mass commands need it).
  std::filesystem::create_directories(app);
  write_file(app + "/BNCH.MAIN.screen",
             "screen BNCH MAIN\n"
             "  1 | C |  |  |  |  |  |  |  | YYYYYYYYYYY | N | Y |  | Y  0\n"
             "  5 | P |  |  |  3 |  37 |  | BENCH |  |  |  |  |  | Y  0\n"
             " 10 | V |  7 |  28 |  7 |   5 |   1 |  |  |  |  |  |  | Y  0\n"
             " 15 | V |  8 |  28 |  8 |   5 |   2 |  |  |  |  |  |  | Y  0\n"
             " 20 | V |  9 |  28 |  9 |   5 |   3 |  |  |  |  |  |  | Y  0\n"
             " 25 | V | 10 |  28 | 10 |   5 |   4 |  |  |  |  |  |  | Y  0\n"
             " 30 | V | 11 |  28 | 11 |   5 |   5 |  |  |  |  |  |  | Y  0\n");
  dbtool_run({"import-app", root.c_str(), app.c_str()});
  {
    std::ofstream out(csv, std::ios::binary | std::ios::trunc);
    out << "KEY,GRP,NAME,AMOUNT\r\n";
    for (int j = 0; j < d.n; ++j) {
      const int i = d.key_at(j);
      out << Data::key(i) << ',' << Data::group(i) << ',' << Data::name(i) << ','
          << Data::amount(i) << "\r\n";
    }
  }
  dbtool_run({"load", "BNCH", csv.c_str(), root.c_str()});
  std::filesystem::remove(csv);
}

// Row `r` (1-based) of the screen as it stands.
std::string screen_row(int r) {
  std::string s;
  for (int c = 0; c < plat::kScreenCols; ++c) s += char(plat::video().cells[r - 1][c].ch);
  return s;
}

// One command through the command bar, with the keys a user types for it; the command bar
// must take every key and come back.
Sample run_command(const char* key_text, const std::string& keys, const char* what) {
  std::string error;
  if (!plat::headless_add_keys(keys, error)) fail(std::string("key script: ") + error);
  Meter m;
  try {
    if (dbrun::command_cycle(key_text) != 0) fail(std::string(what) + ": left the screen");
  } catch (const dbs::RestartSignal& s) {
    fail(std::string(what) + ": ended with run status " + std::to_string(s.status) + "\n" +
         screen_row(23) + "\n" + screen_row(24));
  } catch (const plat::KeyInputExhausted&) {
    fail(std::string(what) + ": asked for more keys than the script holds\n" + screen_row(23) +
         "\n" + screen_row(24));
  }
  const Sample s = m.done();
  if (plat::headless_keys_left() != 0) {
    fail(std::string(what) + ": " + std::to_string(plat::headless_keys_left()) +
         " keys not taken\n" + screen_row(23) + "\n" + screen_row(24));
  }
  return s;
}

std::string enters(int k) {
  std::string s;
  for (int i = 0; i < k; ++i) s += "{ENTER}";
  return s;
}

// The stored records after the last repetition: every record of the key range holds that
// repetition's range value, every other G3 record its field value, all the rest a blank NOTE.
void check_notes(const Data& d, const std::string& path, int rep) {
  constexpr size_t kKeyAt = 6, kGroupAt = 14, kNoteAt = 56, kStored = 70;  // 68 + CR LF
  std::ifstream in(path, std::ios::binary);
  std::string rec(kStored, '\0');
  int records = 0;
  while (in.read(rec.data(), kStored)) {
    ++records;
    const int key = std::atoi(rec.substr(kKeyAt, 8).c_str());
    std::string want;
    if (key >= d.range_low() && key <= d.range_high()) {
      want = note_value(kChangeByKey, rep);
    } else if (rec.compare(kGroupAt, 2, kChangedGroup) == 0) {
      want = note_value(kChangeByField, rep);
    }
    want.resize(12, ' ');
    if (rec.compare(kNoteAt, 12, want) != 0) {
      fail("ours: record " + rec.substr(kKeyAt, 8) + " holds \"" + rec.substr(kNoteAt, 12) +
           "\", expected \"" + want + "\"");
    }
  }
  check("ours", "records stored", records, d.n);
}

void run_ours(const Data& d, const std::string& dir, int reps, FILE* out, Report report) {
  const std::string root = dir + "/inst";
  make_installation(d, dir, root);

  dbs::reset_program_state();
  std::filesystem::current_path(root);
  dbrun::reset_runtime(dbrun::Variant::Full);
  dbs::CallRequest request;
  request.user = "BENCH";
  request.block = "BNCH1";
  request.screen = "MAIN";
  request.title = "BENCH";
  dbs::fill_call_block(request);
  dbs::ensure_port_record(request.port);
  std::string error;
  if (!plat::console_start_headless("", error)) fail("console: " + error);
  plat::set_exhausted_throws(true);
  try {
    dbrun::runtime_startup();
    dbrun::load_screen();
    dbrun::paint_screen();
  } catch (const dbs::RestartSignal& s) {
    fail("start-up ended with run status " + std::to_string(s.status) + "\n" + screen_row(24));
  }
  const char* key_text = dbs::dictionary().key_text != nullptr ? dbs::dictionary().key_text : "";
  const dbrun::SeekState& seek = dbrun::seek_state();
  const double total = d.total(), lowest = d.lowest(), highest = d.highest();

  for (int rep = 0; rep < reps; ++rep) {
    // KEY passed, G3 typed into GRP, Start seek; the new value into NOTE (the fifth field);
    // view each: N; ENTER at the closing line.
    const int changed_before = dbs::exit_state().changed;
    Sample s = run_command(key_text,
                           "C={ENTER}{ENTER}" + std::string(kChangedGroup) + "{ENTER}S" +
                               enters(4) + note_value(kChangeByField, rep) +
                               "{ENTER}N{ENTER}{ENTER}",
                           "mass change by field");
    check("ours", "change by field: records changed", seek.selected_count, d.group_count());
    check("ours", "change counter", dbs::exit_state().changed - changed_before, d.group_count());
    report(out, kChangeByField, rep, s);

    s = run_command(key_text,
                    "C+{ENTER}" + Data::key(d.range_low()) + "{ENTER}" +
                        Data::key(d.range_high()) + "{ENTER}S" + enters(4) +
                        note_value(kChangeByKey, rep) + "{ENTER}N{ENTER}{ENTER}",
                    "mass change by key");
    if (seek.scan_source != dbrun::kScanIndexRange) fail("ours: the key range did not use the index");
    check("ours", "change by key: records changed", seek.selected_count, d.range_count());
    report(out, kChangeByKey, rep, s);

    // File T; KEY, GRP and NAME passed, X into AMOUNT; ENTER at the closing line.
    s = run_command(key_text, "M!{ENTER}T" + enters(3) + "X{ENTER}{ENTER}", "measure");
    check("ours", "measure: count", seek.selected_count, d.n);
    check("ours", "measure: total", seek.total_accumulator, total);
    report(out, kMeasure, rep, s);

    s = run_command(key_text, "L!{ENTER}T" + enters(3) + "X{ENTER}{ENTER}", "limits");
    check("ours", "limits: minimum", seek.total_accumulator, lowest);
    check("ours", "limits: maximum", seek.second_accumulator, highest);
    report(out, kLimits, rep, s);
  }
  plat::console_stop();
  dbs::close_all(1);
  std::filesystem::current_path(dir);
  dbs::reset_program_state();
  dbtool_run({"check", root.c_str()});
  check_notes(d, root + "/DATA/BNCH.TXT", reps - 1);
}

// ---- SQLite ----

void bind(sqlite3_stmt* st, int at, const std::string& text) {
  sqlite3_bind_text(st, at, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
}

void run_sqlite(const Data& d, const std::string& dir, int reps, FILE* out, Report report) {
  Sqlite s(dir + "/mass.db");
  // A rowid table: the rows lie in the order they were added, the key is a separate index,
  // as our data file and its index are.
  s.exec("CREATE TABLE t (k TEXT PRIMARY KEY, grp TEXT, name TEXT, amount REAL, note TEXT);");
  {
    sqlite3_stmt* ins = s.prepare("INSERT INTO t VALUES (?, ?, ?, ?, '')");
    s.exec("BEGIN;");
    for (int j = 0; j < d.n; ++j) {
      const int i = d.key_at(j);
      bind(ins, 1, Data::key(i));
      bind(ins, 2, Data::group(i));
      bind(ins, 3, Data::name(i));
      sqlite3_bind_double(ins, 4, std::strtod(Data::amount(i).c_str(), nullptr));
      if (sqlite3_step(ins) != SQLITE_DONE) fail("sqlite: insert");
      sqlite3_reset(ins);
    }
    s.exec("COMMIT;");
    sqlite3_finalize(ins);
  }
  sqlite3_stmt* by_field = s.prepare("UPDATE t SET note = ? WHERE grp = ?");
  sqlite3_stmt* by_key = s.prepare("UPDATE t SET note = ? WHERE k BETWEEN ? AND ?");
  sqlite3_stmt* measure = s.prepare("SELECT sum(amount), avg(amount), count(amount) FROM t");
  sqlite3_stmt* limits = s.prepare("SELECT min(amount), max(amount) FROM t");
  const double total = d.total(), lowest = d.lowest(), highest = d.highest();

  for (int rep = 0; rep < reps; ++rep) {
    {
      Meter m;
      bind(by_field, 1, note_value(kChangeByField, rep));
      bind(by_field, 2, kChangedGroup);
      if (sqlite3_step(by_field) != SQLITE_DONE) fail("sqlite: update by field");
      sqlite3_reset(by_field);
      const Sample sample = m.done();
      check("sqlite", "change by field: rows changed", sqlite3_changes(s.db), d.group_count());
      report(out, kChangeByField, rep, sample);
    }
    {
      Meter m;
      bind(by_key, 1, note_value(kChangeByKey, rep));
      bind(by_key, 2, Data::key(d.range_low()));
      bind(by_key, 3, Data::key(d.range_high()));
      if (sqlite3_step(by_key) != SQLITE_DONE) fail("sqlite: update by key");
      sqlite3_reset(by_key);
      const Sample sample = m.done();
      check("sqlite", "change by key: rows changed", sqlite3_changes(s.db), d.range_count());
      report(out, kChangeByKey, rep, sample);
    }
    {
      Meter m;
      if (sqlite3_step(measure) != SQLITE_ROW) fail("sqlite: measure");
      const double sum = sqlite3_column_double(measure, 0);
      const long long count = sqlite3_column_int64(measure, 2);
      sqlite3_reset(measure);
      const Sample sample = m.done();
      check("sqlite", "measure: count", double(count), d.n);
      check("sqlite", "measure: total", sum, total);
      report(out, kMeasure, rep, sample);
    }
    {
      Meter m;
      if (sqlite3_step(limits) != SQLITE_ROW) fail("sqlite: limits");
      const double lo = sqlite3_column_double(limits, 0), hi = sqlite3_column_double(limits, 1);
      sqlite3_reset(limits);
      const Sample sample = m.done();
      check("sqlite", "limits: minimum", lo, lowest);
      check("sqlite", "limits: maximum", hi, highest);
      report(out, kLimits, rep, sample);
    }
  }
  for (sqlite3_stmt* st : {by_field, by_key, measure, limits}) sqlite3_finalize(st);
}

struct Engine {
  const char* name;
  Runner run;
};
const Engine kEngines[] = {{"ours", run_ours}, {"sqlite", run_sqlite}};

// ---- the child: one engine, all repetitions ----

void report_line(FILE* out, int w, int rep, const Sample& s) {
  std::fprintf(out, "%d %d %.0f %.0f\n", w, rep, s.ns, s.calls);
  std::fflush(out);
}

// Runs `engine` and writes "W REP NS CALLS" lines, then "RSS BASE PEAK", to fd.
void child(const Engine& engine, int n, int reps, int fd) {
  const Data d(n);
  const long base = maxrss_kb();
  FILE* out = fdopen(fd, "w");
  char tmpl[] = "/tmp/mass_bench_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) fail("mkdtemp");
  engine.run(d, tmpl, reps, out, report_line);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(tmpl);
  std::fprintf(out, "RSS %ld %ld\n", base, maxrss_kb());
  std::fclose(out);
}

struct Result {
  std::vector<double> ns[kWorkloads];
  std::vector<double> calls[kWorkloads];
  long base_kb = 0, peak_kb = 0;
  bool ok = false;
};

Result run_child(const Engine& engine, int n, int reps) {
  int pipefd[2];
  if (pipe(pipefd) != 0) fail("pipe");
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    close(pipefd[0]);
    child(engine, n, reps, pipefd[1]);
    std::_Exit(0);
  }
  close(pipefd[1]);
  Result r;
  FILE* in = fdopen(pipefd[0], "r");
  char line[256];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    int w, rep;
    double ns, calls;
    if (std::sscanf(line, "RSS %ld %ld", &r.base_kb, &r.peak_kb) == 2) continue;
    if (std::sscanf(line, "%d %d %lf %lf", &w, &rep, &ns, &calls) == 4 && w >= 0 &&
        w < kWorkloads) {
      r.ns[w].push_back(ns);
      r.calls[w].push_back(calls);
    }
  }
  std::fclose(in);
  int status = 0;
  waitpid(pid, &status, 0);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!r.ok) std::fprintf(stderr, "mass_bench: %s failed (status %d)\n", engine.name, status);
  return r;
}

// Records each workload acts on: the selected records of a change, every record of the rest.
int acted_on(const Data& d, int w) {
  if (w == kChangeByField) return d.group_count();
  if (w == kChangeByKey) return d.range_count();
  return d.n;
}

void print_table(const std::vector<const Engine*>& engines, const std::vector<Result>& results,
                 int n, int reps, const std::string& load_before, const std::string& load_after) {
  const Data d(n);
  std::printf("\n### %s records of 68 bytes in scrambled key order; %s changed per mass change; "
              "median of %d runs\n",
              with_commas(n).c_str(), with_commas(d.group_count()).c_str(), reps);
  std::printf("SQLite %s: %s; one statement per workload in autocommit; amount a REAL column, "
              "no index but the primary key.\n",
              sqlite3_libversion(), kSqliteSettings);
  std::printf("Ours: the whole command through the command bar, headless; each changed record "
              "written to the files before the next is read, no fsync; view-each N.\n");
  std::printf("ms per command (statement); ns per record changed (a mass change) or measured; "
              "calls: system calls per command.\n");
  if (!load_before.empty()) {
    std::printf("Load average (1, 5, 15 min): %s at the start, %s at the end.\n",
                load_before.c_str(), load_after.c_str());
  }
  std::printf("\n");
  const bool ratio = engines.size() == 2 && engines[0] == &kEngines[0];
  std::printf("| workload |");
  for (const Engine* e : engines) std::printf(" %s ms | %s ns/record |", e->name, e->name);
  if (ratio) std::printf(" ours / sqlite |");
  for (const Engine* e : engines) std::printf(" %s calls |", e->name);
  std::printf("\n|---|");
  const size_t cols = engines.size() * 3 + (ratio ? 1 : 0);
  for (size_t i = 0; i < cols; ++i) std::printf("---:|");
  std::printf("\n");
  for (int w = 0; w < kWorkloads; ++w) {
    std::printf("| %s |", kWorkloadNames[w]);
    for (const Result& r : results) {
      const double ns = median(r.ns[w]);
      if (ns > 0) {
        std::printf(" %.1f | %s |", ns / 1e6, with_commas(ns / acted_on(d, w)).c_str());
      } else {
        std::printf(" - | - |");
      }
    }
    if (ratio) {
      const double ours = median(results[0].ns[w]), peer = median(results[1].ns[w]);
      if (ours > 0 && peer > 0) {
        std::printf(" %.2f |", ours / peer);
      } else {
        std::printf(" - |");
      }
    }
    for (const Result& r : results) {
      if (r.calls[w].empty()) {
        std::printf(" - |");
      } else {
        std::printf(" %s |", with_commas(median(r.calls[w])).c_str());
      }
    }
    std::printf("\n");
  }
  std::printf("\nPeak memory (maxrss of the engine's own process, KiB; before the engine starts "
              "in brackets):");
  for (size_t i = 0; i < engines.size(); ++i) {
    std::printf(" %s %s (%s)%s", engines[i]->name, with_commas(double(results[i].peak_kb)).c_str(),
                with_commas(double(results[i].base_kb)).c_str(),
                i + 1 < engines.size() ? ";" : "\n");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int n = 1000000;
  int reps = 5;
  std::vector<const Engine*> engines;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value after " + a);
      return argv[++i];
    };
    if (a == "--records") {
      n = std::atoi(value().c_str());
    } else if (a == "--reps") {
      reps = std::atoi(value().c_str());
    } else if (a == "--engines") {
      for (const std::string& name : split(value())) {
        const Engine* found = nullptr;
        for (const Engine& e : kEngines) {
          if (name == e.name) found = &e;
        }
        if (found == nullptr) fail("unknown engine " + name);
        engines.push_back(found);
      }
    } else if (a == "--help") {
      std::printf("mass_bench [--records N] [--reps R] [--engines ours,sqlite]\n"
                  "Default: 1,000,000 records, 5 runs of each workload.\n");
      return 0;
    } else if (a.rfind("--benchmark_", 0) == 0) {
      // Options meant for the other benchmarks that ./run bench passes to every one.
    } else {
      fail("unknown option " + a + " (--records N --reps R --engines ours,sqlite)");
    }
  }
  if (reps < 1 || reps > kMaxReps) fail("--reps must be 1.." + std::to_string(kMaxReps));
  // Keys are "%08d"; a tenth of the records must be at least one.
  if (n < 10 || n > 99999999) fail("--records must be 10..99,999,999");
  if (engines.empty()) {
    for (const Engine& e : kEngines) engines.push_back(&e);
  }
  auto ours = std::find(engines.begin(), engines.end(), &kEngines[0]);
  if (ours != engines.end()) std::rotate(engines.begin(), ours, ours + 1);
  const std::string load_before = load_average();
  std::vector<Result> results;
  bool ok = true;
  for (const Engine* e : engines) {
    std::fprintf(stderr, "mass_bench: %s, %d records, %d runs\n", e->name, n, reps);
    results.push_back(run_child(*e, n, reps));
    ok = ok && results.back().ok;
  }
  print_table(engines, results, n, reps, load_before, load_average());
  return ok ? 0 : 1;
}
