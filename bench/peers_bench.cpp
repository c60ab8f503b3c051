// Peers benchmark: our indexed files beside the embedded engines, the same workload in the
// same run, one table of medians with the ratios, the system calls and the peak memory, and
// a line per target saying whether it holds.
//
// Workloads, each over N records with 16-byte text keys in random order, in three phase
// groups:
//   records   add       N records, one at a time
//             read      every key once, in a random order
//             walk      every record in key order
//             scan      every record in physical order, the caller testing a tag byte that 2%
//                       match
//             delete    a random half of the keys, one at a time
//   query     the same N records counted by the runtime's Total (run_scan with the criteria
//             table, as the command runs it after its prompts): every record ('!'); an '='
//             criterion on the tag field (2%); a floating criterion on the key field; beside
//             SQLite's SELECT count(*) with the same WHERE over a table of the same columns
//   bulk      `dbtool load` of N CSV rows into the demo installation's part block made empty,
//             then of N more into it, and `dbtool rebuild` of its index, all with the field
//             edits on; beside them SQLite's inserts of the same values in one transaction and
//             CREATE INDEX
// Engines:
//   ours              add_record / read_by_key / read_next / SeqReader / delete_by_key, each
//                     operation under the pair's lock and written to the files before it
//                     returns; run_scan for the query; dbtool for the bulk paths
//   sqlite-auto       one statement per operation in autocommit; WAL, synchronous=OFF
//   sqlite-txn        the same, each workload in one transaction; also the query's and the
//                     bulk paths' SQLite figures
//   lmdb-op           one transaction per operation; MDB_NOSYNC
//   lmdb-txn          each workload in one transaction; MDB_NOSYNC
//   leveldb           default options, writes without sync
// Every engine gives the same promise: each operation reaches the operating system before it
// returns, nothing is forced to the disk. A walk or a scan is one statement or one cursor for
// the peers (one read transaction); LMDB and LevelDB have no physical order apart from the
// key order, so their scan is a second walk.
//
// Each phase group of each engine runs in child processes of its own, so that its peak memory
// (maxrss) is its own and the bulk paths do not set the figure of the record workloads: a
// child per repetition, on fresh files, for the records and the bulk paths; one child for the
// query, which builds its file once and counts --reps times. A group's peak is the highest of
// its children's. The children run one after the other, or --jobs at once. The harness's own
// tables (the keys and the two orders, 22 bytes a record) are built before the engine starts
// and reported apart; the bulk children have none. System calls are counted by the shim in
// syscall_count.cpp.
//
// Usage: peers_bench [--records N[,N...]] [--reps R] [--reclen L] [--bulk ROWS]
//                    [--engines a,b,...] [--groups records,query,bulk] [--out FILE]
//                    [--jobs J]
//   Default: 100,000 and 1,000,000 records of 200 bytes, then 100,000 of 297; 5 repetitions;
//   every group; the bulk loads as many rows as there are records (--bulk 0: none).
#include <leveldb/db.h>
#include <leveldb/write_batch.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "bench/sqlite_session.h"
#include "bench/syscall_count.h"
#include "program/program_reset.h"
#include "runtime/commands/total_command.h"
#include "runtime/runtime_state.h"
#include "runtime/seek.h"
#include "storage/btree.h"
#include "storage/ixfile.h"
#include "sysfiles/dictionary.h"
#include "tools/dbtool.h"

namespace {

using bench::fail;
using bench::load_average;
using bench::Sqlite;
using bench::anonymous_kb;
using bench::maxrss_kb;
using bench::median;
using bench::with_commas;
using bench::split;

constexpr int kKeyLen = 16;
constexpr int kPrefixLen = 6;
constexpr int kTagAt = kPrefixLen + kKeyLen;  // the byte the scan tests
constexpr int kMatchEvery = 50;                // 2% of the records carry the tag

// The text the floating criterion looks for anywhere in the key (about 0.7% of the keys).
constexpr const char* kFloatingText = "AB";

enum Workload {
  kAdd, kRead, kWalk, kScan, kDelete,
  kTotalAll, kTotalField, kTotalFloating,
  kLoadEmpty, kLoadFull, kRebuild,
  kWorkloads
};
const char* const kWorkloadNames[kWorkloads] = {
    "add", "read by key, random", "walk in key order", "scan in physical order, 2% match",
    "delete a random half", "Total, every record (per record)",
    "Total, = on a field, 2% match (per record)",
    "Total, floating text in the key (per record)", "bulk load, empty block (per row)",
    "bulk load, block of N records (per row)", "rebuild the index (per record)"};

enum Group { kRecordGroup, kQueryGroup, kBulkGroup, kGroups };
const char* const kGroupNames[kGroups] = {"records", "query", "bulk"};

Group group_of(int w) {
  if (w <= kDelete) return kRecordGroup;
  return w <= kTotalFloating ? kQueryGroup : kBulkGroup;
}

// ---- the workload data ----

struct Data {
  int n = 0;
  int reclen = 0;
  std::vector<char> keys;     // n keys of kKeyLen bytes, in the order they are added
  std::vector<int> read_order;
  std::vector<int> delete_order;

  // Without `tables` only the sizes are kept (the bulk paths make their own rows).
  Data(int count, int length, bool tables) : n(count), reclen(length) {
    if (!tables) return;
    keys.resize(size_t(count) * kKeyLen);
    // Distinct keys that look random: i through a bijection of 36^10, in base 36, behind a
    // fixed 6-letter stem so that the keys are 16 bytes.
    const unsigned long long space = 3656158440062976ULL;  // 36^10
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < n; ++i) {
      using u128 = unsigned __int128;
      auto x = static_cast<unsigned long long>(
          (u128(i) * 6364136223846793007ULL + 1442695040888963407ULL) % space);
      x = static_cast<unsigned long long>((u128(x) * 2862933555777941759ULL + 7) % space);
      char* k = &keys[size_t(i) * kKeyLen];
      std::memcpy(k, "KEYSTM", 6);
      for (int d = kKeyLen - 1; d >= 6; --d) {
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
    delete_order.shrink_to_fit();
  }
  const char* key(int i) const { return &keys[size_t(i) * kKeyLen]; }
  // Record i: the hold prefix, the key, the tag byte, then printable filler to reclen.
  void record(int i, char* out) const {
    std::memcpy(out, "Y  0  ", kPrefixLen);
    std::memcpy(out + kPrefixLen, key(i), kKeyLen);
    out[kTagAt] = i % kMatchEvery == 0 ? 'M' : '-';
    for (int b = kTagAt + 1; b < reclen; ++b) out[b] = char('a' + (i + b) % 26);
  }
  int matches() const { return (n + kMatchEvery - 1) / kMatchEvery; }
  // The keys that hold kFloatingText.
  long floating_matches() const {
    long count = 0;
    for (int i = 0; i < n; ++i) {
      count += std::string_view(key(i), kKeyLen).find(kFloatingText) != std::string_view::npos;
    }
    return count;
  }
  // The bytes of the harness's own tables.
  long long table_bytes() const {
    return static_cast<long long>(keys.capacity() +
                                  sizeof(int) * (read_order.capacity() + delete_order.capacity()));
  }
};

bool is_match(const char* rec) { return rec[kTagAt] == 'M'; }

// Rows of each bulk load (--bulk): 0 = as many as the records, -1 = no bulk paths.
long g_bulk_rows = 0;
long bulk_rows(const Data& d) { return g_bulk_rows == 0 ? d.n : g_bulk_rows; }

// Child processes at once (--jobs).
int g_jobs = 1;

// What one repetition measured for one workload.
struct Sample {
  double ns_per_op = 0;
  double calls_per_op = 0;
};

using Clock = std::chrono::steady_clock;

// The highest anonymous_kb() seen at the end of a workload in this process.
long g_anonymous_peak_kb = 0;

struct Meter {
  Clock::time_point t0 = Clock::now();
  long long c0 = syscall_count();
  // The sample of the work since construction; then the private memory is looked at, after
  // the clock and the count are read.
  Sample done(long ops) const {
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const Sample sample{s * 1e9 / double(ops), double(syscall_count() - c0) / double(ops)};
    g_anonymous_peak_kb = std::max(g_anonymous_peak_kb, anonymous_kb());
    return sample;
  }
};

void check_count(const char* engine, const char* what, long got, long want) {
  if (got != want) {
    fail(std::string(engine) + ": " + what + " saw " + std::to_string(got) + ", expected " +
         std::to_string(want));
  }
}

// What every repetition of one phase group measured, a sample per workload of the group.
using RepSamples = std::vector<std::array<Sample, kWorkloads>>;

// One phase group of one engine: its workloads `reps` times.
using Runner = void (*)(const Data& d, int reps, RepSamples& out);

// A fresh directory for one repetition's files, removed with everything in it.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/peers_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) fail("mkdtemp");
    path = tmpl;
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// A group whose every repetition starts on fresh files: `body` once per repetition.
template <void (*Body)(const Data&, const std::string&, Sample*)>
void per_rep(const Data& d, int reps, RepSamples& out) {
  out.resize(size_t(reps));
  for (auto& rep : out) {
    TempDir dir;
    Body(d, dir.path, rep.data());
  }
}

// ---- ours ----

// The record as fields of at most 255 bytes over one buffer each (a field length is a byte).
struct OurRecord {
  std::vector<std::vector<char>> buffers;
  std::vector<dbs::FieldDesc> list;
  explicit OurRecord(int reclen) {
    for (int at = 0; at < reclen; at += 200) {
      const int len = std::min(200, reclen - at);
      buffers.emplace_back(size_t(len) + 1, '\0');
    }
    for (auto& b : buffers) list.push_back({b.data(), uint8_t(b.size() - 1), 'I'});
    list.push_back({nullptr, 0, 0});
  }
  void set(const char* rec) {
    size_t at = 0;
    for (auto& b : buffers) {
      std::memcpy(b.data(), rec + at, b.size() - 1);
      at += b.size() - 1;
    }
  }
  const char* first() const { return buffers[0].data(); }
};

void run_ours(const Data& d, const std::string& dir, Sample* out) {
  const std::string base = dir + "/OURS";
  {
    dbs::IxIndex icb;
    dbs::ix_create(icb, (base + ".ISI").c_str(), kKeyLen, 0);
    dbs::ix_close(icb);
    std::ofstream(base + ".TXT", std::ios::trunc | std::ios::binary);
  }
  dbs::ixfile_reset();
  dbs::IxFile file;
  if (dbs::register_indexed(file, base, d.reclen, kKeyLen, "TXT", "ISI") != 0) fail("ours: open");
  OurRecord r(d.reclen);
  std::vector<char> rec(size_t(d.reclen));
  char key[kKeyLen + 1] = {};
  {
    Meter m;
    for (int i = 0; i < d.n; ++i) {
      d.record(i, rec.data());
      r.set(rec.data());
      std::memcpy(key, d.key(i), kKeyLen);
      dbs::add_record(file, r.list.data(), key);
    }
    out[kAdd] = m.done(d.n);
  }
  {
    Meter m;
    long found = 0;
    for (int i : d.read_order) {
      std::memcpy(key, d.key(i), kKeyLen);
      found += dbs::read_by_key(file, r.list.data(), key) == 0;
    }
    out[kRead] = m.done(d.n);
    check_count("ours", "read", found, d.n);
  }
  {
    Meter m;
    long seen = 0;
    dbs::rewind_file(file);
    while (dbs::read_next(file, r.list.data()) == 0) ++seen;
    out[kWalk] = m.done(d.n);
    check_count("ours", "walk", seen, d.n);
  }
  {
    Meter m;
    long hits = 0;
    dbs::rewind_file(file);
    {
      dbs::SeqReader reader(file);
      while (reader.next(r.list.data()) == 0) hits += is_match(r.first());
    }
    out[kScan] = m.done(d.n);
    check_count("ours", "scan", hits, d.matches());
  }
  {
    Meter m;
    long gone = 0;
    for (int i : d.delete_order) {
      std::memcpy(key, d.key(i), kKeyLen);
      gone += dbs::delete_by_key(file, key) >= 0;
    }
    out[kDelete] = m.done(long(d.delete_order.size()));
    check_count("ours", "delete", gone, long(d.delete_order.size()));
  }
  dbs::close_all(1);
}

// ---- the bulk paths ----

// The demo installation's part block: PARTNO (6, the key), DESCR (24), PRICE (6.2), QTY
// (0-20000), CATEGORY (one of HTEGS); every value goes through its field's edit on a load.
constexpr int kPartKeyLen = 6;

// Part number i of 2N distinct ones: i through a bijection of 36^6, in base 36.
std::string part_key(long i) {
  const unsigned long long space = 2176782336ULL;  // 36^6
  unsigned long long x = (static_cast<unsigned long long>(i) * 2654435761ULL + 12345) % space;
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string k(kPartKeyLen, '0');
  for (int d = kPartKeyLen - 1; d >= 0; --d) {
    k[size_t(d)] = digits[x % 36];
    x /= 36;
  }
  return k;
}

struct PartRow {
  std::string key, descr, price, qty, category;
};
PartRow part_row(long i) {
  char price[16], qty[16];
  std::snprintf(price, sizeof price, "%ld.%02ld", i % 9000 + 1, i % 100);
  std::snprintf(qty, sizeof qty, "%ld", i % 20001);
  return {part_key(i), "Part " + part_key(i) + " of the bench", price, qty,
          std::string(1, "HTEGS"[i % 5])};
}

// The CSV of rows first..first+n-1.
void write_part_csv(const std::string& path, long first, long n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "PARTNO,DESCR,PRICE,QTY,CATEGORY\r\n";
  for (long i = first; i < first + n; ++i) {
    const PartRow r = part_row(i);
    out << r.key << ',' << r.descr << ',' << r.price << ',' << r.qty << ',' << r.category << "\r\n";
  }
}

int dbtool_run(std::vector<const char*> args) {
  dbs::reset_program_state();
  args.insert(args.begin(), "dbtool");
  std::ostringstream out, err;
  dbtool::ToolIo io{out, err};
  const int code = dbtool::dbtool_main(int(args.size()), args.data(), io);
  if (code != 0) fail(std::string("dbtool ") + args[1] + ": " + err.str());
  return code;
}

// dbtool load of N rows into the demo's part block made empty, then of N more into it, then
// dbtool rebuild of its index.
void run_ours_bulk(const Data& d, const std::string& dir, Sample* out) {
  const long n = bulk_rows(d);
  if (n < 0) return;
  const std::string root = dir + "/inst";
  const std::string csv1 = dir + "/first.csv", csv2 = dir + "/second.csv";
  dbtool_run({"demo", root.c_str()});
  for (const char* ext : {".TXT", ".ISI"}) std::filesystem::remove(root + "/DATA/PART" + ext);
  dbtool_run({"create", "PART", root.c_str()});
  write_part_csv(csv1, 0, n);
  write_part_csv(csv2, n, n);
  {
    Meter m;
    dbtool_run({"load", "PART", csv1.c_str(), root.c_str()});
    out[kLoadEmpty] = m.done(n);
  }
  {
    Meter m;
    dbtool_run({"load", "PART", csv2.c_str(), root.c_str()});
    out[kLoadFull] = m.done(n);
  }
  {
    Meter m;
    dbtool_run({"rebuild", "PART", root.c_str()});
    out[kRebuild] = m.done(2 * n);
  }
  dbs::reset_program_state();
}

// ---- the query through the runtime ----

// The records as a block's dictionary describes them: the prefix, the key, the tag, and the
// rest of the record in fields of at most 255 characters (a field's width is a byte).
struct QueryFields {
  std::vector<std::vector<char>> texts;
  explicit QueryFields(int reclen) {
    std::vector<int> widths = {kPrefixLen, kKeyLen, 1};
    for (int at = kTagAt + 1; at < reclen; at += 255) widths.push_back(std::min(255, reclen - at));
    for (int w : widths) texts.emplace_back(size_t(w) + 1, '\0');
    dbs::Dictionary& dict = dbs::dictionary();
    dict.fields.clear();
    for (auto& t : texts) dict.fields.push_back({t.data(), uint8_t(t.size() - 1), 'K'});
    dict.fields.push_back({nullptr, 0, ' '});
    dict.record_length = reclen;
    dict.key_length = kKeyLen;
    dict.highest_field = int(texts.size()) - 1;
  }
  void set(const char* rec) {
    for (auto& t : texts) {
      std::memcpy(t.data(), rec, t.size() - 1);
      rec += t.size() - 1;
    }
  }
  const char* key() const { return texts[1].data(); }
};

dbrun::SeekCriterion criterion(char op, int field, char kind, const char* value) {
  dbrun::SeekCriterion c;
  c.op = op;
  c.field = static_cast<int16_t>(field);
  c.match_kind = kind;
  std::strncpy(c.low_value, value, dbrun::kCriterionValueSize);
  c.length = static_cast<int16_t>(std::strlen(value));
  return c;
}

// Total with `c` as the only criterion over the data file in physical order, as the command
// runs it once the criteria are entered; returns the records it counted.
long total_scan(const dbrun::SeekCriterion& c) {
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
  dbrun::run_scan(nullptr, dbrun::total_record_action);
  return s.selected_count;
}

struct Query {
  Workload w;
  long want;
};

// The query's three counts and what each must find.
std::array<Query, 3> queries(const Data& d) {
  return {{{kTotalAll, d.n}, {kTotalField, d.matches()}, {kTotalFloating, d.floating_matches()}}};
}

// The records added once (not measured) to a block's data file, then counted reps times.
void run_ours_query(const Data& d, int reps, RepSamples& out) {
  TempDir dir;
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  dbs::reset_program_state();
  dbrun::runtime_state_reset();
  dbrun::seek_state_reset();
  QueryFields q(d.reclen);
  dbs::Dictionary& dict = dbs::dictionary();
  const std::string base = dir.path + "/DATA";
  {
    dbs::IxIndex icb;
    dbs::ix_create(icb, (base + ".ISI").c_str(), kKeyLen, 0);
    dbs::ix_close(icb);
    std::ofstream(base + ".TXT", std::ios::trunc | std::ios::binary);
  }
  if (dbs::register_indexed(dict.data_file, base, d.reclen, kKeyLen, "TXT", "ISI") != 0) {
    fail("ours: open for the query");
  }
  std::vector<char> rec(size_t(d.reclen));
  for (int i = 0; i < d.n; ++i) {
    d.record(i, rec.data());
    q.set(rec.data());
    dbs::add_record(dict.data_file, dict.fields.data(), q.key());
  }
  const dbrun::SeekCriterion criteria[] = {criterion('!', 0, ' ', ""),
                                           criterion('=', 2, 'L', "M"),
                                           criterion('=', 1, 'F', kFloatingText)};
  const std::array<Query, 3> wanted = queries(d);
  out.resize(size_t(reps));
  for (auto& rep : out) {
    for (size_t i = 0; i < wanted.size(); ++i) {
      const Query query = wanted[i];
      Meter m;
      const long got = total_scan(criteria[i]);
      rep[query.w] = m.done(d.n);
      check_count("ours", kWorkloadNames[query.w], got, query.want);
    }
  }
  dbs::close_all(1);
  dbs::reset_program_state();
  std::filesystem::current_path(cwd);
}

// ---- SQLite ----

// The twins of the bulk paths: N rows of the part block's values inserted in one
// transaction into a table keyed by the part number, N more into the same table, then
// CREATE INDEX over a copy of the 2N rows without the key.
void run_sqlite_bulk(const Data& d, const std::string& dir, Sample* out) {
  const long n = bulk_rows(d);
  if (n < 0) return;
  Sqlite s(dir + "/bulk.db");
  s.exec("CREATE TABLE p (partno TEXT PRIMARY KEY, descr TEXT, price REAL, qty INTEGER, "
         "category TEXT);");
  sqlite3_stmt* st = s.prepare("INSERT INTO p VALUES (?, ?, ?, ?, ?)");
  for (Workload w : {kLoadEmpty, kLoadFull}) {
    const long first = w == kLoadEmpty ? 0 : n;
    Meter m;
    s.exec("BEGIN;");
    for (long i = first; i < first + n; ++i) {
      const PartRow r = part_row(i);
      sqlite3_bind_text(st, 1, r.key.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, r.descr.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 3, std::atof(r.price.c_str()));
      sqlite3_bind_int(st, 4, std::atoi(r.qty.c_str()));
      sqlite3_bind_text(st, 5, r.category.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) != SQLITE_DONE) fail("sqlite: bulk insert");
      sqlite3_reset(st);
    }
    s.exec("COMMIT;");
    out[w] = m.done(n);
  }
  sqlite3_finalize(st);
  s.exec("CREATE TABLE q (partno TEXT, descr TEXT, price REAL, qty INTEGER, category TEXT);");
  s.exec("INSERT INTO q SELECT * FROM p;");
  Meter m;
  s.exec("CREATE UNIQUE INDEX q_partno ON q (partno);");
  out[kRebuild] = m.done(2 * n);
}

// The twin of the query: the same records as columns (prefix, key, tag, the rest) of a rowid
// table keyed by the key, filled in one transaction (not measured), then SELECT count(*)
// with the same condition, one statement each, prepared inside the measurement.
void run_sqlite_query(const Data& d, int reps, RepSamples& out) {
  TempDir dir;
  Sqlite s(dir.path + "/query.db");
  s.exec("CREATE TABLE q (prefix TEXT, k TEXT PRIMARY KEY, tag TEXT, rest TEXT);");
  sqlite3_stmt* ins = s.prepare("INSERT INTO q VALUES (?, ?, ?, ?)");
  std::vector<char> rec(size_t(d.reclen));
  s.exec("BEGIN;");
  for (int i = 0; i < d.n; ++i) {
    d.record(i, rec.data());
    sqlite3_bind_text(ins, 1, rec.data(), kPrefixLen, SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, rec.data() + kPrefixLen, kKeyLen, SQLITE_STATIC);
    sqlite3_bind_text(ins, 3, rec.data() + kTagAt, 1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 4, rec.data() + kTagAt + 1, d.reclen - kTagAt - 1, SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) fail("sqlite: insert for the query");
    sqlite3_reset(ins);
  }
  s.exec("COMMIT;");
  sqlite3_finalize(ins);
  const std::string sql[] = {"SELECT count(*) FROM q", "SELECT count(*) FROM q WHERE tag = 'M'",
                             std::string("SELECT count(*) FROM q WHERE k LIKE '%") +
                                 kFloatingText + "%'"};
  const std::array<Query, 3> wanted = queries(d);
  out.resize(size_t(reps));
  for (auto& rep : out) {
    for (size_t i = 0; i < wanted.size(); ++i) {
      const Query query = wanted[i];
      Meter m;
      sqlite3_stmt* st = s.prepare(sql[i].c_str());
      long got = -1;
      if (sqlite3_step(st) == SQLITE_ROW) got = long(sqlite3_column_int64(st, 0));
      sqlite3_finalize(st);
      rep[query.w] = m.done(d.n);
      check_count("sqlite", kWorkloadNames[query.w], got, query.want);
    }
  }
}

template <bool kOneTxn>
void run_sqlite(const Data& d, const std::string& dir, Sample* out) {
  Sqlite s(dir + "/peer.db");
  // A rowid table: the rows lie in the order they were added (the physical order), the
  // primary key is a separate index, as our data file and its index are.
  s.exec("CREATE TABLE t (k BLOB PRIMARY KEY, v BLOB NOT NULL);");
  auto begin = [&] {
    if (kOneTxn) s.exec("BEGIN;");
  };
  auto commit = [&] {
    if (kOneTxn) s.exec("COMMIT;");
  };
  const char* name = kOneTxn ? "sqlite-txn" : "sqlite-auto";
  std::vector<char> rec(size_t(d.reclen));
  {
    sqlite3_stmt* st = s.prepare("INSERT INTO t VALUES (?, ?)");
    Meter m;
    begin();
    for (int i = 0; i < d.n; ++i) {
      d.record(i, rec.data());
      sqlite3_bind_blob(st, 1, d.key(i), kKeyLen, SQLITE_STATIC);
      sqlite3_bind_blob(st, 2, rec.data(), d.reclen, SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_DONE) fail("sqlite: insert");
      sqlite3_reset(st);
    }
    commit();
    out[kAdd] = m.done(d.n);
    sqlite3_finalize(st);
  }
  {
    sqlite3_stmt* st = s.prepare("SELECT v FROM t WHERE k = ?");
    Meter m;
    long found = 0;
    begin();
    for (int i : d.read_order) {
      sqlite3_bind_blob(st, 1, d.key(i), kKeyLen, SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_ROW) {
        found += sqlite3_column_bytes(st, 0) == d.reclen;
      }
      sqlite3_reset(st);
    }
    commit();
    out[kRead] = m.done(d.n);
    sqlite3_finalize(st);
    check_count(name, "read", found, d.n);
  }
  // Walk and scan hand every record to the caller, as ours do.
  auto walk = [&](const char* sql, Workload w, const char* what, long want, bool test) {
    sqlite3_stmt* st = s.prepare(sql);
    Meter m;
    long seen = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const char* v = static_cast<const char*>(sqlite3_column_blob(st, 0));
      seen += test ? is_match(v) : sqlite3_column_bytes(st, 0) == d.reclen;
    }
    out[w] = m.done(d.n);
    sqlite3_finalize(st);
    check_count(name, what, seen, want);
  };
  walk("SELECT v FROM t ORDER BY k", kWalk, "walk", d.n, false);
  walk("SELECT v FROM t", kScan, "scan", d.matches(), true);
  {
    sqlite3_stmt* st = s.prepare("DELETE FROM t WHERE k = ?");
    Meter m;
    long gone = 0;
    begin();
    for (int i : d.delete_order) {
      sqlite3_bind_blob(st, 1, d.key(i), kKeyLen, SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_DONE) fail("sqlite: delete");
      gone += sqlite3_changes(s.db);
      sqlite3_reset(st);
    }
    commit();
    out[kDelete] = m.done(long(d.delete_order.size()));
    sqlite3_finalize(st);
    check_count(name, "delete", gone, long(d.delete_order.size()));
  }
}

// ---- LMDB ----

void lmdb_check(int rc, const char* what) {
  if (rc != MDB_SUCCESS) fail(std::string("lmdb: ") + what + ": " + mdb_strerror(rc));
}

template <bool kOneTxn>
void run_lmdb(const Data& d, const std::string& dir, Sample* out) {
  const char* name = kOneTxn ? "lmdb-txn" : "lmdb-op";
  MDB_env* env = nullptr;
  lmdb_check(mdb_env_create(&env), "create");
  lmdb_check(mdb_env_set_mapsize(env, size_t(d.n) * size_t(d.reclen + 64) * 4 + (64u << 20)),
             "mapsize");
  lmdb_check(mdb_env_open(env, dir.c_str(), MDB_NOSYNC, 0644), "open");
  MDB_dbi dbi;
  {
    MDB_txn* t = nullptr;
    lmdb_check(mdb_txn_begin(env, nullptr, 0, &t), "begin");
    lmdb_check(mdb_dbi_open(t, nullptr, 0, &dbi), "dbi");
    lmdb_check(mdb_txn_commit(t), "commit");
  }
  MDB_txn* txn = nullptr;
  // In one-transaction mode `txn` spans the workload; otherwise every operation has its own.
  auto op_begin = [&](unsigned flags) {
    if (!kOneTxn || txn == nullptr) lmdb_check(mdb_txn_begin(env, nullptr, flags, &txn), "begin");
  };
  auto op_end = [&](bool write) {
    if (kOneTxn) return;
    if (write) {
      lmdb_check(mdb_txn_commit(txn), "commit");
    } else {
      mdb_txn_abort(txn);
    }
    txn = nullptr;
  };
  auto phase_end = [&](bool write) {
    if (!kOneTxn || txn == nullptr) return;
    if (write) {
      lmdb_check(mdb_txn_commit(txn), "commit");
    } else {
      mdb_txn_abort(txn);
    }
    txn = nullptr;
  };
  std::vector<char> rec(size_t(d.reclen));
  {
    Meter m;
    for (int i = 0; i < d.n; ++i) {
      d.record(i, rec.data());
      MDB_val k{size_t(kKeyLen), const_cast<char*>(d.key(i))};
      MDB_val v{size_t(d.reclen), rec.data()};
      op_begin(0);
      lmdb_check(mdb_put(txn, dbi, &k, &v, MDB_NOOVERWRITE), "put");
      op_end(true);
    }
    phase_end(true);
    out[kAdd] = m.done(d.n);
  }
  {
    Meter m;
    long found = 0;
    for (int i : d.read_order) {
      MDB_val k{size_t(kKeyLen), const_cast<char*>(d.key(i))};
      MDB_val v;
      op_begin(MDB_RDONLY);
      found += mdb_get(txn, dbi, &k, &v) == MDB_SUCCESS && v.mv_size == size_t(d.reclen);
      op_end(false);
    }
    phase_end(false);
    out[kRead] = m.done(d.n);
    check_count(name, "read", found, d.n);
  }
  for (Workload w : {kWalk, kScan}) {
    Meter m;
    long seen = 0;
    MDB_txn* t = nullptr;
    MDB_cursor* c = nullptr;
    lmdb_check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &t), "begin");
    lmdb_check(mdb_cursor_open(t, dbi, &c), "cursor");
    MDB_val k, v;
    for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == MDB_SUCCESS;
         rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
      seen += w == kScan ? is_match(static_cast<const char*>(v.mv_data))
                         : v.mv_size == size_t(d.reclen);
    }
    mdb_cursor_close(c);
    mdb_txn_abort(t);
    out[w] = m.done(d.n);
    check_count(name, w == kScan ? "scan" : "walk", seen, w == kScan ? d.matches() : d.n);
  }
  {
    Meter m;
    long gone = 0;
    for (int i : d.delete_order) {
      MDB_val k{size_t(kKeyLen), const_cast<char*>(d.key(i))};
      op_begin(0);
      gone += mdb_del(txn, dbi, &k, nullptr) == MDB_SUCCESS;
      op_end(true);
    }
    phase_end(true);
    out[kDelete] = m.done(long(d.delete_order.size()));
    check_count(name, "delete", gone, long(d.delete_order.size()));
  }
  mdb_env_close(env);
}

// ---- LevelDB ----

void run_leveldb(const Data& d, const std::string& dir, Sample* out) {
  leveldb::DB* db = nullptr;
  leveldb::Options options;
  options.create_if_missing = true;
  if (!leveldb::DB::Open(options, dir + "/ldb", &db).ok()) fail("leveldb: open");
  leveldb::WriteOptions wo;  // sync = false: the write reaches the operating system only
  leveldb::ReadOptions ro;
  std::vector<char> rec(size_t(d.reclen));
  {
    Meter m;
    for (int i = 0; i < d.n; ++i) {
      d.record(i, rec.data());
      if (!db->Put(wo, leveldb::Slice(d.key(i), kKeyLen), leveldb::Slice(rec.data(), rec.size()))
               .ok()) {
        fail("leveldb: put");
      }
    }
    out[kAdd] = m.done(d.n);
  }
  {
    Meter m;
    long found = 0;
    std::string v;
    for (int i : d.read_order) {
      found += db->Get(ro, leveldb::Slice(d.key(i), kKeyLen), &v).ok() && v.size() == rec.size();
    }
    out[kRead] = m.done(d.n);
    check_count("leveldb", "read", found, d.n);
  }
  for (Workload w : {kWalk, kScan}) {
    Meter m;
    long seen = 0;
    leveldb::Iterator* it = db->NewIterator(ro);
    for (it->SeekToFirst(); it->Valid(); it->Next()) {
      seen += w == kScan ? is_match(it->value().data()) : it->value().size() == rec.size();
    }
    delete it;
    out[w] = m.done(d.n);
    check_count("leveldb", w == kScan ? "scan" : "walk", seen, w == kScan ? d.matches() : d.n);
  }
  {
    Meter m;
    for (int i : d.delete_order) {
      if (!db->Delete(wo, leveldb::Slice(d.key(i), kKeyLen)).ok()) fail("leveldb: delete");
    }
    out[kDelete] = m.done(long(d.delete_order.size()));
  }
  delete db;
}

struct Engine {
  const char* name;
  Runner run[kGroups];  // per phase group; null where the engine has no such workloads
};
const Engine kEngines[] = {
    {"ours", {per_rep<run_ours>, run_ours_query, per_rep<run_ours_bulk>}},
    {"sqlite-auto", {per_rep<run_sqlite<false>>, nullptr, nullptr}},
    {"sqlite-txn", {per_rep<run_sqlite<true>>, run_sqlite_query, per_rep<run_sqlite_bulk>}},
    {"lmdb-op", {per_rep<run_lmdb<false>>, nullptr, nullptr}},
    {"lmdb-txn", {per_rep<run_lmdb<true>>, nullptr, nullptr}},
    {"leveldb", {per_rep<run_leveldb>, nullptr, nullptr}},
};

// ---- the child: one phase group of one engine, all repetitions ----

// Runs group `g` of `engine` and writes "W REP NS CALLS" lines, then "RSS BASE PEAK TABLES
// ANON" (maxrss KiB before the engine starts and at the end, bytes of the harness's tables,
// the highest private KiB at a workload's end), to fd.
void child(const Engine& engine, Group g, int n, int reclen, int reps, int fd) {
  const Data d(n, reclen, g != kBulkGroup);
  const long base = maxrss_kb();
  RepSamples samples;
  engine.run[g](d, reps, samples);
  const long peak = maxrss_kb();
  FILE* out = fdopen(fd, "w");
  for (size_t rep = 0; rep < samples.size(); ++rep) {
    for (int w = 0; w < kWorkloads; ++w) {
      const Sample& sample = samples[rep][size_t(w)];
      if (group_of(w) == g && sample.ns_per_op > 0) {
        std::fprintf(out, "%d %zu %.3f %.4f\n", w, rep, sample.ns_per_op, sample.calls_per_op);
      }
    }
  }
  std::fprintf(out, "RSS %ld %ld %lld %ld\n", base, peak, d.table_bytes(), g_anonymous_peak_kb);
  std::fclose(out);
}

// What the children of one engine measured: the samples of every workload, and each phase
// group's memory.
struct Result {
  std::vector<double> ns[kWorkloads];
  std::vector<double> calls[kWorkloads];
  bool ran[kGroups] = {};
  long base_kb[kGroups] = {}, peak_kb[kGroups] = {};
  long long table_bytes[kGroups] = {};
  long anonymous_kb[kGroups] = {};  // the highest private memory at a workload's end
};

// One child process: a phase group of one engine, one repetition of it (records, bulk) or
// all of them (the query, which builds its file once).
struct Task {
  size_t engine = 0;  // index into the engines run
  Group group = kRecordGroup;
  int reps = 1;
  int rep = 0;        // the first repetition it runs
  pid_t pid = -1;
  int fd = -1;        // the read end of the child's pipe
  Clock::time_point started{};
};

void start_task(Task& t, const Engine& engine, int n, int reclen) {
  int pipefd[2];
  if (pipe(pipefd) != 0) fail("pipe");
  std::fflush(stdout);
  std::fflush(stderr);
  t.pid = fork();
  if (t.pid < 0) fail("fork");
  if (t.pid == 0) {
    close(pipefd[0]);
    child(engine, t.group, n, reclen, t.reps, pipefd[1]);
    std::_Exit(0);
  }
  close(pipefd[1]);
  t.fd = pipefd[0];
  t.started = Clock::now();
}

// Reads what the ended child of `t` wrote (a few lines, well inside a pipe's buffer, so the
// child never waited for the reader) and adds it to `r`; false when the child failed (its
// figures are then left out).
bool finish_task(const Task& t, int status, const Engine& engine, Result& r) {
  const Group g = t.group;
  Result got;
  FILE* in = fdopen(t.fd, "r");
  char line[256];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    int w, rep;
    double ns, calls;
    if (std::sscanf(line, "RSS %ld %ld %lld %ld", &got.base_kb[g], &got.peak_kb[g],
                    &got.table_bytes[g], &got.anonymous_kb[g]) == 4) {
      got.ran[g] = true;
      continue;
    }
    if (std::sscanf(line, "%d %d %lf %lf", &w, &rep, &ns, &calls) == 4 && w >= 0 &&
        w < kWorkloads && group_of(w) == g) {
      got.ns[w].push_back(ns);
      got.calls[w].push_back(calls);
    }
  }
  std::fclose(in);
  const char* what = kGroupNames[g];
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) || !got.ran[g]) {
    std::fprintf(stderr, "peers_bench: %s, %s, run %d failed (status %d)\n", engine.name, what,
                 t.rep + 1, status);
    return false;
  }
  // The figures at once, so that a run cut short still leaves them in the log.
  std::fprintf(stderr, "peers_bench: %s, %s, run %d%s:", engine.name, what, t.rep + 1,
               t.reps > 1 ? " and on" : "");
  for (int w = 0; w < kWorkloads; ++w) {
    if (got.ns[w].empty()) continue;
    r.ns[w].insert(r.ns[w].end(), got.ns[w].begin(), got.ns[w].end());
    r.calls[w].insert(r.calls[w].end(), got.calls[w].begin(), got.calls[w].end());
    std::fprintf(stderr, " %s %s ns;", kWorkloadNames[w], with_commas(median(got.ns[w])).c_str());
  }
  std::fprintf(stderr, " peak %s KiB; %.1f s\n", with_commas(double(got.peak_kb[g])).c_str(),
               std::chrono::duration<double>(Clock::now() - t.started).count());
  // A group's memory is the highest of its children's.
  r.ran[g] = true;
  r.base_kb[g] = std::max(r.base_kb[g], got.base_kb[g]);
  r.peak_kb[g] = std::max(r.peak_kb[g], got.peak_kb[g]);
  r.table_bytes[g] = std::max(r.table_bytes[g], got.table_bytes[g]);
  r.anonymous_kb[g] = std::max(r.anonymous_kb[g], got.anonymous_kb[g]);
  return true;
}

// ---- the table ----

// A target: our median over the peer's must be at most `most`. With two peers the faster of
// the two is the one to beat.
struct Target {
  const char* text;
  Workload w;
  const char* peers[2];
  double most;
};
const Target kTargets[] = {
    {"Random read by key, at most 2x LMDB's per-operation read", kRead, {"lmdb-op", nullptr}, 2.0},
    {"Random read by key, at least 4x faster than SQLite's (the faster SQLite column)", kRead,
     {"sqlite-auto", "sqlite-txn"}, 0.25},
    {"Scan in physical order with a predicate, no slower than SQLite's full scan", kScan,
     {"sqlite-auto", "sqlite-txn"}, 1.0},
    {"Walk in key order, at least 4x faster than SQLite's", kWalk, {"sqlite-auto", "sqlite-txn"},
     0.25},
    {"Add one at a time, at least 2x faster than SQLite's autocommit", kAdd,
     {"sqlite-auto", nullptr}, 0.5},
    {"Add one at a time, no slower than LMDB's transaction per operation", kAdd,
     {"lmdb-op", nullptr}, 1.0},
    {"Delete one at a time, at least 2x faster than SQLite's autocommit", kDelete,
     {"sqlite-auto", nullptr}, 0.5},
    {"Delete one at a time, no slower than LMDB's transaction per operation", kDelete,
     {"lmdb-op", nullptr}, 1.0},
    {"dbtool load into an empty block, no slower than SQLite's inserts in one transaction",
     kLoadEmpty, {"sqlite-txn", nullptr}, 1.0},
    {"dbtool load into a block of N records, no slower than SQLite's inserts in one transaction",
     kLoadFull, {"sqlite-txn", nullptr}, 1.0},
    {"dbtool rebuild, no slower than SQLite's CREATE INDEX", kRebuild, {"sqlite-txn", nullptr},
     1.0},
};
constexpr double kMemoryLimitMiB = 64;

double mib(double kib) { return kib / 1024; }

void print_targets(FILE* out, const std::vector<const Engine*>& engines,
                   const std::vector<Result>& results, int n) {
  std::fprintf(out,
               "\nTargets (medians of this run; \"ours / X\" must be at most the figure "
               "given):\n\n");
  const Result& ours = results[0];
  for (const Target& t : kTargets) {
    std::fprintf(out, "- %s: ", t.text);
    const double mine = median(ours.ns[t.w]);
    double best = 0;
    const char* best_name = nullptr;
    for (const char* peer : t.peers) {
      if (peer == nullptr) continue;
      for (size_t i = 1; i < engines.size(); ++i) {
        const double theirs = median(results[i].ns[t.w]);
        if (std::strcmp(engines[i]->name, peer) == 0 && theirs > 0 &&
            (best_name == nullptr || theirs < best)) {
          best = theirs;
          best_name = peer;
        }
      }
    }
    if (mine <= 0 || best_name == nullptr) {
      std::fprintf(out, "not measured\n");
      continue;
    }
    const double ratio = mine / best;
    std::fprintf(out, "ours / %s = %.3f, must be at most %.2f: %s\n", best_name, ratio, t.most,
                 ratio <= t.most ? "holds" : "misses");
  }
  // Memory: the figure of each phase group's process less the harness's own tables.
  for (int g = 0; g < kGroups; ++g) {
    std::fprintf(
        out, "- Peak memory of ours, %s, on %s keys, under %.0f MiB: ", kGroupNames[g],
        with_commas(g == kBulkGroup ? 2.0 * double(g_bulk_rows == 0 ? n : g_bulk_rows) : double(n))
            .c_str(),
        kMemoryLimitMiB);
    if (!ours.ran[g]) {
      std::fprintf(out, "not measured\n");
      continue;
    }
    const double own = mib(double(ours.peak_kb[g]) - double(ours.table_bytes[g]) / 1024);
    const double private_own =
        mib(double(ours.anonymous_kb[g]) - double(ours.table_bytes[g]) / 1024);
    std::fprintf(out, "%.1f MiB (peak %.1f MiB less the harness's tables %.1f MiB): %s; ", own,
                 mib(double(ours.peak_kb[g])), double(ours.table_bytes[g]) / (1024.0 * 1024),
                 own < kMemoryLimitMiB ? "holds" : "misses");
    // Mapped files' pages count in maxrss but belong to the page cache: the private figure
    // is the program's own.
    std::fprintf(out, "private memory %.1f MiB: %s\n", private_own,
                 private_own < kMemoryLimitMiB ? "holds" : "misses");
  }
}

void print_tables(FILE* out, const std::vector<const Engine*>& engines,
                  const std::vector<Result>& results, const std::vector<Group>& groups, int n,
                  int reclen, int reps, const std::string& load_before) {
  auto chosen = [&](int w) {
    return std::find(groups.begin(), groups.end(), group_of(w)) != groups.end();
  };
  std::fprintf(out,
               "\n### %s records of %d bytes, 16-byte keys in random order; median of %d runs\n",
               with_commas(n).c_str(), reclen, reps);
  if (!load_before.empty()) {
    std::fprintf(out, "Load average (1, 5, 15 min): %s at the start, %s at the end.\n",
                 load_before.c_str(), load_average().c_str());
  }
  std::fprintf(out, "Phase groups:");
  for (Group g : groups) std::fprintf(out, " %s", kGroupNames[g]);
  if (g_jobs == 1) {
    std::fprintf(out, "; a process per engine and run, one after the other.\n");
  } else {
    std::fprintf(out, "; a process per engine and run, %d at once.\n", g_jobs);
  }
  if (chosen(kLoadEmpty)) {
    std::fprintf(out,
                 "Bulk paths: %s CSV rows of the part block per load (two loads), %s records "
                 "rebuilt.\n",
                 with_commas(double(g_bulk_rows == 0 ? n : g_bulk_rows)).c_str(),
                 with_commas(2.0 * double(g_bulk_rows == 0 ? n : g_bulk_rows)).c_str());
  }
  if (chosen(kTotalAll)) {
    std::fprintf(out,
                 "Query: the file built once, each count run %d times; SQLite's SELECT "
                 "count(*) statements are in the sqlite-txn column.\n",
                 reps);
  }
  std::fprintf(
      out,
      "Durability: ours writes every change to the files before the operation "
      "returns, no fsync; SQLite journal_mode=WAL, synchronous=OFF; LMDB MDB_NOSYNC; LevelDB "
      "WriteOptions.sync=false.\n\n");
  std::fprintf(out,
               "ns per operation; \"ours / X\" is our time over X's, below 1 where ours is "
               "faster:\n\n| workload |");
  for (const Engine* e : engines) std::fprintf(out, " %s |", e->name);
  const bool ratios = engines[0] == &kEngines[0];
  const size_t peers = ratios ? engines.size() - 1 : 0;
  for (size_t i = 1; i <= peers; ++i) std::fprintf(out, " ours / %s |", engines[i]->name);
  std::fprintf(out, "\n|---|");
  for (size_t i = 0; i < engines.size() + peers; ++i) std::fprintf(out, "---:|");
  std::fprintf(out, "\n");
  for (int w = 0; w < kWorkloads; ++w) {
    if (!chosen(w)) continue;
    std::fprintf(out, "| %s |", kWorkloadNames[w]);
    for (const Result& r : results) {
      const double ns = median(r.ns[w]);
      std::fprintf(out, " %s |", ns > 0 ? with_commas(ns).c_str() : "-");
    }
    const double ours = median(results[0].ns[w]);
    for (size_t i = 1; i <= peers; ++i) {
      const double peer = median(results[i].ns[w]);
      if (peer > 0 && ours > 0) {
        std::fprintf(out, " %.2f |", ours / peer);
      } else {
        std::fprintf(out, " - |");
      }
    }
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "\nSystem calls per operation (counted):\n\n| workload |");
  for (const Engine* e : engines) std::fprintf(out, " %s |", e->name);
  std::fprintf(out, "\n|---|");
  for (size_t i = 0; i < engines.size(); ++i) std::fprintf(out, "---:|");
  std::fprintf(out, "\n");
  for (int w = 0; w < kWorkloads; ++w) {
    if (!chosen(w)) continue;
    std::fprintf(out, "| %s |", kWorkloadNames[w]);
    for (const Result& r : results) {
      if (r.calls[w].empty()) {
        std::fprintf(out, " - |");
      } else {
        std::fprintf(out, " %.2f |", median(r.calls[w]));
      }
    }
    std::fprintf(out, "\n");
  }
  long long tables = 0;
  for (const Result& r : results) tables = std::max(tables, r.table_bytes[kRecordGroup]);
  std::fprintf(
      out,
      "\nPeak memory, KiB (maxrss of the phase group's own process, which holds the pages of "
      "mapped files that it touched (LMDB's file, our data file and index header); private: "
      "the anonymous pages, the highest at the end of a workload; the harness's tables are "
      "the keys and the two orders, %s KiB, built before the engine starts; the bulk paths "
      "have none):\n\n| phase group |",
      with_commas(double(tables) / 1024).c_str());
  for (const Engine* e : engines) std::fprintf(out, " %s |", e->name);
  std::fprintf(out, "\n|---|");
  for (size_t i = 0; i < engines.size(); ++i) std::fprintf(out, "---:|");
  std::fprintf(out, "\n");
  auto memory_row = [&](Group g, const char* what, auto figure) {
    if (std::find(groups.begin(), groups.end(), g) == groups.end()) return;
    std::fprintf(out, "| %s, %s |", kGroupNames[g], what);
    for (const Result& r : results) {
      if (r.ran[g]) {
        std::fprintf(out, " %s |", with_commas(figure(r, g)).c_str());
      } else {
        std::fprintf(out, " - |");
      }
    }
    std::fprintf(out, "\n");
  };
  auto peak = [](const Result& r, int g) { return double(r.peak_kb[g]); };
  auto own = [](const Result& r, int g) {
    return double(r.peak_kb[g]) - double(r.table_bytes[g]) / 1024;
  };
  auto base = [](const Result& r, int g) { return double(r.base_kb[g]); };
  auto private_own = [](const Result& r, int g) {
    return double(r.anonymous_kb[g]) - double(r.table_bytes[g]) / 1024;
  };
  for (Group g : {kRecordGroup, kQueryGroup}) {
    memory_row(g, "peak", peak);
    memory_row(g, "peak less the harness's tables", own);
    memory_row(g, "before the engine starts", base);
    memory_row(g, "private, less the harness's tables", private_own);
  }
  memory_row(kBulkGroup, "peak", peak);
  memory_row(kBulkGroup, "private", private_own);
  if (ratios) print_targets(out, engines, results, n);
}

// The tables of print_tables as text.
std::string tables_text(const std::vector<const Engine*>& engines,
                        const std::vector<Result>& results, const std::vector<Group>& groups,
                        int n, int reclen, int reps, const std::string& load_before) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  if (out == nullptr) fail("open_memstream");
  print_tables(out, engines, results, groups, n, reclen, reps, load_before);
  std::fclose(out);
  std::string text(buf, len);
  std::free(buf);
  return text;
}

// `text` as the whole of the file at `path`.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f.flush()) fail("cannot write " + path);
}

constexpr const char* kUsage =
    "peers_bench [--records N[,N...]] [--reps R] [--reclen L] [--bulk ROWS]\n"
    "            [--engines ours,sqlite-auto,sqlite-txn,lmdb-op,lmdb-txn,leveldb]\n"
    "            [--groups records,query,bulk] [--out FILE] [--jobs J]\n"
    "Default: 100,000 and 1,000,000 records of 200 bytes, then 100,000 of 297;\n"
    "5 runs; every group; each bulk load as many rows as there are records (--bulk 0: none).\n"
    "--out FILE: the tables so far written into FILE after every phase group, so that a run\n"
    "cut short leaves what it measured. --jobs J: J children at once (default 1, one after\n"
    "the other); more than one shortens a long run but the children share the machine.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<int, int>> runs;  // (records, reclen)
  std::vector<int> counts;
  int reps = 5;
  int reclen = 0;
  std::vector<const Engine*> engines;
  std::vector<Group> groups;
  std::string out_path;
  int& jobs = g_jobs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value after " + a);
      return argv[++i];
    };
    if (a == "--records") {
      for (const std::string& c : split(value())) counts.push_back(std::atoi(c.c_str()));
    } else if (a == "--reps") {
      reps = std::atoi(value().c_str());
    } else if (a == "--bulk") {
      g_bulk_rows = std::atol(value().c_str());
      if (g_bulk_rows == 0) g_bulk_rows = -1;
    } else if (a == "--reclen") {
      reclen = std::atoi(value().c_str());
    } else if (a == "--engines") {
      for (const std::string& name : split(value())) {
        const Engine* found = nullptr;
        for (const Engine& e : kEngines) {
          if (name == e.name) found = &e;
        }
        if (found == nullptr) fail("unknown engine " + name);
        engines.push_back(found);
      }
    } else if (a == "--groups") {
      for (const std::string& name : split(value())) {
        int found = -1;
        for (int g = 0; g < kGroups; ++g) {
          if (name == kGroupNames[g]) found = g;
        }
        if (found < 0) fail("unknown phase group " + name + " (records, query, bulk)");
        if (std::find(groups.begin(), groups.end(), Group(found)) == groups.end()) {
          groups.push_back(Group(found));
        }
      }
    } else if (a == "--out") {
      out_path = value();
    } else if (a == "--jobs") {
      jobs = std::atoi(value().c_str());
    } else if (a == "--help") {
      std::printf("%s", kUsage);
      return 0;
    } else if (a.rfind("--benchmark_", 0) == 0) {
      // Options meant for the other benchmarks that ./run bench passes to every one.
    } else {
      fail("unknown option " + a + "\n" + kUsage);
    }
  }
  if (reps < 1) fail("--reps must be at least 1");
  if (jobs < 1) fail("--jobs must be at least 1");
  for (int c : counts) {
    if (c < 2) fail("--records must be at least 2");
  }
  if (reclen != 0 && (reclen < kTagAt + 1 || reclen > dbs::kMaxRecordLength)) {
    fail("--reclen must be " + std::to_string(kTagAt + 1) + ".." +
         std::to_string(dbs::kMaxRecordLength));
  }
  if (engines.empty()) {
    for (const Engine& e : kEngines) engines.push_back(&e);
  }
  if (groups.empty()) groups = {kRecordGroup, kQueryGroup, kBulkGroup};
  if (g_bulk_rows < 0) {
    groups.erase(std::remove(groups.begin(), groups.end(), kBulkGroup), groups.end());
  }
  std::sort(groups.begin(), groups.end());
  if (groups.empty()) fail("no phase group left to run");
  // Ratios are to ours: it leads the list whatever order was asked for.
  auto ours = std::find(engines.begin(), engines.end(), &kEngines[0]);
  if (ours != engines.end()) std::rotate(engines.begin(), ours, ours + 1);
  if (counts.empty() && reclen == 0) {
    runs = {{100000, 200}, {1000000, 200}, {100000, 297}};
  } else {
    if (counts.empty()) counts = {100000};
    for (int c : counts) runs.push_back({c, reclen == 0 ? 200 : reclen});
  }
  bool all_ok = true;
  std::string finished;  // the tables of the runs done
  for (auto [n, len] : runs) {
    const std::string load_before = load_average();
    std::vector<Result> results(engines.size());
    // Every child in the order of the table: group by group, engine by engine, run by run.
    std::vector<Task> pending;
    for (Group g : groups) {
      for (size_t e = 0; e < engines.size(); ++e) {
        if (engines[e]->run[g] == nullptr) continue;
        if (g == kQueryGroup) {
          pending.push_back({e, g, reps, 0});
        } else {
          for (int rep = 0; rep < reps; ++rep) pending.push_back({e, g, 1, rep});
        }
      }
    }
    std::vector<Task> running;
    std::vector<bool> ended(kGroups, false);  // a child of the group has ended
    size_t next = 0;
    while (next < pending.size() || !running.empty()) {
      while (next < pending.size() && int(running.size()) < jobs) {
        Task& t = pending[next++];
        std::fprintf(stderr, "peers_bench: %s, %s, %d records of %d bytes, run %d of %d\n",
                     engines[t.engine]->name, kGroupNames[t.group], n, len, t.rep + 1, reps);
        start_task(t, *engines[t.engine], n, len);
        running.push_back(t);
      }
      int status = 0;
      const pid_t pid = waitpid(-1, &status, 0);
      if (pid < 0) fail("waitpid");
      auto it = std::find_if(running.begin(), running.end(),
                             [&](const Task& t) { return t.pid == pid; });
      if (it == running.end()) continue;
      const Task t = *it;
      running.erase(it);
      all_ok = finish_task(t, status, *engines[t.engine], results[t.engine]) && all_ok;
      ended[size_t(t.group)] = true;
      // The tables so far: every group with an ended child, and a note while others run.
      if (out_path.empty()) continue;
      std::vector<Group> done;
      for (Group g : groups) {
        if (ended[size_t(g)]) done.push_back(g);
      }
      const size_t open = running.size() + (pending.size() - next);
      std::string text = finished;
      if (open > 0) {
        text += "\n(So far: " + std::to_string(open) + " of " + std::to_string(pending.size()) +
                " children of this run have not ended; the figures are of those that have.)\n";
      }
      write_file(out_path, text + tables_text(engines, results, done, n, len, reps, load_before));
    }
    const std::string text = tables_text(engines, results, groups, n, len, reps, load_before);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    finished += text;
  }
  return all_ok ? 0 : 1;
}
