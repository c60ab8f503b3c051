// Peers benchmark: our indexed files beside the embedded engines, the same workload in the
// same run, one table of medians.
//
// Workloads, each over N records with 16-byte text keys in random order:
//   add       N records, one at a time
//   read      every key once, in a random order
//   walk      every record in key order
//   scan      every record in physical order, the caller testing a tag byte that 2% match
//   delete    a random half of the keys, one at a time
// Engines:
//   ours              add_record / read_by_key / read_next / SeqReader / delete_by_key, each
//                     operation under the pair's lock and written to the files before it returns
//   sqlite-auto       one statement per operation in autocommit; WAL, synchronous=OFF
//   sqlite-txn        the same, each workload in one transaction
//   lmdb-op           one transaction per operation; MDB_NOSYNC
//   lmdb-txn          each workload in one transaction; MDB_NOSYNC
//   leveldb           default options, writes without sync
// Every engine gives the same promise: each operation reaches the operating system before it
// returns, nothing is forced to the disk. A walk or a scan is one statement or one cursor for
// the peers (one read transaction); LMDB and LevelDB have no physical order apart from the
// key order, so their scan is a second walk.
//
// Each engine runs in a child process of its own, so that its peak memory (maxrss) is its
// own; the child repeats the whole workload --reps times on fresh files and reports each
// figure; the table shows medians. System calls are counted by the shim in syscall_count.cpp.
//
// The bulk paths follow at the same size, in the same children: `dbtool load` of N CSV rows
// into the demo installation's part block made empty, then of N more into it, and `dbtool
// rebuild` of its index, all with the field edits on; beside them SQLite's inserts of the same
// values in one transaction and CREATE INDEX (in the sqlite-txn column).
//
// Usage: peers_bench [--records N[,N...]] [--reps R] [--reclen L] [--bulk ROWS]
//                    [--engines a,b,...]
//   Default: 100,000 and 1,000,000 records of 200 bytes, then 100,000 of 297; 5 repetitions;
//   the bulk loads as many rows as there are records (--bulk 0: none).
#include <leveldb/db.h>
#include <leveldb/write_batch.h>
#include <lmdb.h>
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
#include <sstream>
#include <string>
#include <vector>

#include "bench/syscall_count.h"
#include "program/program_reset.h"
#include "storage/btree.h"
#include "storage/ixfile.h"
#include "tools/dbtool.h"

namespace {

constexpr int kKeyLen = 16;
constexpr int kPrefixLen = 6;
constexpr int kTagAt = kPrefixLen + kKeyLen;  // the byte the scan tests
constexpr int kMatchEvery = 50;                // 2% of the records carry the tag

enum Workload { kAdd, kRead, kWalk, kScan, kDelete, kLoadEmpty, kLoadFull, kRebuild, kWorkloads };
const char* const kWorkloadNames[kWorkloads] = {
    "add", "read by key, random", "walk in key order", "scan in physical order, 2% match",
    "delete a random half", "bulk load, empty block (per row)",
    "bulk load, block of N records (per row)", "rebuild the index (per record)"};

// ---- the workload data ----

struct Data {
  int n = 0;
  int reclen = 0;
  std::vector<char> keys;     // n keys of kKeyLen bytes, in the order they are added
  std::vector<int> read_order;
  std::vector<int> delete_order;

  Data(int count, int length) : n(count), reclen(length), keys(size_t(count) * kKeyLen) {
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
};

bool is_match(const char* rec) { return rec[kTagAt] == 'M'; }

// Rows of each bulk load (--bulk): 0 = as many as the records, -1 = no bulk paths.
long g_bulk_rows = 0;
long bulk_rows(const Data& d) { return g_bulk_rows == 0 ? d.n : g_bulk_rows; }

// What one repetition measured for one workload.
struct Sample {
  double ns_per_op = 0;
  double calls_per_op = 0;
};

using Clock = std::chrono::steady_clock;

struct Meter {
  Clock::time_point t0 = Clock::now();
  long long c0 = syscall_count();
  Sample done(long ops) const {
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return {s * 1e9 / double(ops), double(syscall_count() - c0) / double(ops)};
  }
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "peers_bench: %s\n", what.c_str());
  std::_Exit(2);
}

void check_count(const char* engine, const char* what, long got, long want) {
  if (got != want) {
    fail(std::string(engine) + ": " + what + " saw " + std::to_string(got) + ", expected " +
         std::to_string(want));
  }
}

// One engine's five workloads on fresh files in `dir`; returns a sample per workload.
using Runner = void (*)(const Data& d, const std::string& dir, Sample* out);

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

void run_ours_bulk(const Data& d, const std::string& dir, Sample* out);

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
  run_ours_bulk(d, dir, out);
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

// ---- SQLite ----

struct Sqlite {
  sqlite3* db = nullptr;
  explicit Sqlite(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("sqlite: open");
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;");
  }
  ~Sqlite() { sqlite3_close(db); }
  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      fail(std::string("sqlite: ") + sql + ": " + (err ? err : "?"));
    }
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
    return st;
  }
};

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
  if (kOneTxn) run_sqlite_bulk(d, dir, out);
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
  Runner run;
};
const Engine kEngines[] = {
    {"ours", run_ours},         {"sqlite-auto", run_sqlite<false>}, {"sqlite-txn", run_sqlite<true>},
    {"lmdb-op", run_lmdb<false>}, {"lmdb-txn", run_lmdb<true>},     {"leveldb", run_leveldb},
};

// ---- the child: one engine, all repetitions ----

long maxrss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Runs `engine` reps times and writes "W REP NS CALLS" lines, then "RSS BASE PEAK", to fd.
void child(const Engine& engine, int n, int reclen, int reps, int fd) {
  const Data d(n, reclen);
  const long base = maxrss_kb();
  FILE* out = fdopen(fd, "w");
  for (int rep = 0; rep < reps; ++rep) {
    char tmpl[] = "/tmp/peers_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) fail("mkdtemp");
    Sample s[kWorkloads];
    engine.run(d, tmpl, s);
    std::filesystem::remove_all(tmpl);
    for (int w = 0; w < kWorkloads; ++w) {
      if (s[w].ns_per_op > 0) std::fprintf(out, "%d %d %.3f %.4f\n", w, rep, s[w].ns_per_op, s[w].calls_per_op);
    }
    std::fflush(out);
  }
  std::fprintf(out, "RSS %ld %ld\n", base, maxrss_kb());
  std::fclose(out);
}

struct Result {
  std::vector<double> ns[kWorkloads];
  std::vector<double> calls[kWorkloads];
  long base_kb = 0, peak_kb = 0;
  bool ok = false;
};

Result run_child(const Engine& engine, int n, int reclen, int reps) {
  int pipefd[2];
  if (pipe(pipefd) != 0) fail("pipe");
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    close(pipefd[0]);
    child(engine, n, reclen, reps, pipefd[1]);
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
    if (std::sscanf(line, "%d %d %lf %lf", &w, &rep, &ns, &calls) == 4 && w >= 0 && w < kWorkloads) {
      r.ns[w].push_back(ns);
      r.calls[w].push_back(calls);
    }
  }
  std::fclose(in);
  int status = 0;
  waitpid(pid, &status, 0);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!r.ok) std::fprintf(stderr, "peers_bench: %s failed (status %d)\n", engine.name, status);
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::string with_commas(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", x);
  const char* digits = buf[0] == '-' ? buf + 1 : buf;
  std::string s(buf, size_t(digits - buf));
  const size_t len = std::strlen(digits);
  for (size_t i = 0; i < len; ++i) {
    if (i > 0 && (len - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s;
}

void print_tables(const std::vector<const Engine*>& engines, const std::vector<Result>& results,
                  int n, int reclen, int reps) {
  std::printf("\n### %s records of %d bytes, 16-byte keys in random order; median of %d runs\n",
              with_commas(n).c_str(), reclen, reps);
  if (g_bulk_rows >= 0) {
    std::printf("Bulk paths: %s CSV rows of the part block per load (two loads), %s records "
                "rebuilt.\n", with_commas(double(g_bulk_rows == 0 ? n : g_bulk_rows)).c_str(),
                with_commas(2.0 * double(g_bulk_rows == 0 ? n : g_bulk_rows)).c_str());
  }
  std::printf("Durability: ours writes every change to the files before the operation returns, "
              "no fsync; SQLite journal_mode=WAL, synchronous=OFF; LMDB MDB_NOSYNC; LevelDB "
              "WriteOptions.sync=false.\n\n");
  std::printf("ns per operation; \"ours / X\" is our time over X's, below 1 where ours is "
              "faster:\n\n| workload |");
  for (const Engine* e : engines) std::printf(" %s |", e->name);
  const bool ratios = engines[0] == &kEngines[0];
  const size_t peers = ratios ? engines.size() - 1 : 0;
  for (size_t i = 1; i <= peers; ++i) std::printf(" ours / %s |", engines[i]->name);
  std::printf("\n|---|");
  for (size_t i = 0; i < engines.size() + peers; ++i) std::printf("---:|");
  std::printf("\n");
  for (int w = 0; w < kWorkloads; ++w) {
    std::printf("| %s |", kWorkloadNames[w]);
    for (const Result& r : results) {
      const double ns = median(r.ns[w]);
      std::printf(" %s |", ns > 0 ? with_commas(ns).c_str() : "-");
    }
    const double ours = median(results[0].ns[w]);
    for (size_t i = 1; i <= peers; ++i) {
      const double peer = median(results[i].ns[w]);
      if (peer > 0 && ours > 0) {
        std::printf(" %.2f |", ours / peer);
      } else {
        std::printf(" - |");
      }
    }
    std::printf("\n");
  }
  std::printf("\nSystem calls per operation (counted):\n\n| workload |");
  for (const Engine* e : engines) std::printf(" %s |", e->name);
  std::printf("\n|---|");
  for (size_t i = 0; i < engines.size(); ++i) std::printf("---:|");
  std::printf("\n");
  for (int w = 0; w < kWorkloads; ++w) {
    std::printf("| %s |", kWorkloadNames[w]);
    for (const Result& r : results) {
      if (r.calls[w].empty()) {
        std::printf(" - |");
      } else {
        std::printf(" %.2f |", median(r.calls[w]));
      }
    }
    std::printf("\n");
  }
  std::printf("\nPeak memory (maxrss of the engine's own process, KiB; the harness's key tables "
              "before the engine starts in brackets):\n\n|");
  for (const Engine* e : engines) std::printf(" %s |", e->name);
  std::printf("\n|");
  for (size_t i = 0; i < engines.size(); ++i) std::printf("---:|");
  std::printf("\n|");
  for (const Result& r : results) {
    std::printf(" %s (%s) |", with_commas(double(r.peak_kb)).c_str(),
                with_commas(double(r.base_kb)).c_str());
  }
  std::printf("\n");
  std::fflush(stdout);
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<int, int>> runs;  // (records, reclen)
  std::vector<int> counts;
  int reps = 5;
  int reclen = 0;
  std::vector<const Engine*> engines;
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
    } else if (a == "--help") {
      std::printf("peers_bench [--records N[,N...]] [--reps R] [--reclen L] [--bulk ROWS]\n"
                  "            [--engines ours,sqlite-auto,sqlite-txn,lmdb-op,lmdb-txn,leveldb]\n"
                  "Default: 100,000 and 1,000,000 records of 200 bytes, then 100,000 of 297;\n"
                  "5 runs; each bulk load as many rows as there are records (--bulk 0: none).\n");
      return 0;
    } else if (a.rfind("--benchmark_", 0) == 0) {
      // Options meant for the other benchmarks that ./run bench passes to every one.
    } else {
      fail("unknown option " + a +
           " (--records N[,N...] --reps R --reclen L --bulk ROWS --engines ours,sqlite-auto,...)");
    }
  }
  if (reps < 1) fail("--reps must be at least 1");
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
  // Ratios are to ours: it leads the list whatever order was asked for.
  auto ours = std::find(engines.begin(), engines.end(), &kEngines[0]);
  if (ours != engines.end()) std::rotate(engines.begin(), ours, ours + 1);
  if (counts.empty() && reclen == 0) {
    runs = {{100000, 200}, {1000000, 200}, {100000, 297}};
  } else {
    if (counts.empty()) counts = {100000};
    for (int c : counts) runs.push_back({c, reclen == 0 ? 200 : reclen});
  }
  for (auto [n, len] : runs) {
    std::vector<Result> results;
    for (const Engine* e : engines) {
      std::fprintf(stderr, "peers_bench: %s, %d records of %d bytes, %d runs\n", e->name, n, len,
                   reps);
      results.push_back(run_child(*e, n, len, reps));
    }
    print_tables(engines, results, n, len, reps);
  }
  return 0;
}
