// Programs killed at any moment and many programs at once on one pair. A child process adds,
// changes (under a hold), deletes, moves keys (in place or onto a new record) and loads
// batches of records, and reports every operation it was told succeeded through a pipe; it
// is killed with SIGKILL at a moment that falls wherever the child happens to be. Then the
// pair is opened as the next user would: it must check clean, hold every confirmed operation
// exactly, and the one operation in flight either whole or not at all.
//
// DBSUITE_CRASH_ROUNDS (default 20) and DBSUITE_SOAK_SECONDS (default 3) set the length;
// `./run fuzz` runs the long forms.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "storage/datafile_check.h"
#include "tests/support/ixfile_fixture.h"

namespace dbs {
namespace {

using Contents = std::map<std::string, std::string>;  // padded key -> data field

constexpr int kRec = TestRecord::kLength;
constexpr int kKey = TestRecord::kKeyLength;

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

std::string key_text(int i) {
  char k[8];
  std::snprintf(k, sizeof k, "%05d", i);
  return k;
}

std::string data_text(unsigned v) {
  char d[16];
  std::snprintf(d, sizeof d, "v%-8u", v % 100000000u);
  return d;
}

// One line on the pipe: "<op> <key> [<key2>] [<data>]\n", written whole by one write().
void report(int fd, const std::string& line) {
  std::string l = line + "\n";
  if (::write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) _exit(4);
}

bool exists(IxFile& f, const std::string& key) {
  TestRecord r;
  return read_by_key(f, r.list, key.c_str()) == 0;
}

// The child's endless round of operations on keys below `range` (offset by `base`); each
// one is announced ("B") before it starts and confirmed after it returned.
[[noreturn]] void work(const std::string& base_path, int fd, unsigned seed, int base, int range,
                       double seconds) {
  ixfile_reset();
  IxFile f;
  if (register_indexed(f, base_path, kRec, kKey, "TXT", "ISI") != 0) _exit(3);
  std::mt19937 rng(seed);
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  try {
    for (unsigned n = 0;; ++n) {
      if (seconds > 0) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec + (now.tv_nsec - start.tv_nsec) / 1e9 > seconds) break;
      }
      const std::string key = key_text(base + static_cast<int>(rng() % range));
      const std::string data = data_text(rng());
      switch (rng() % 6) {
        case 0:
        case 1:
          if (exists(f, key)) break;
          report(fd, "B");
          {
            TestRecord r(key.c_str(), data.c_str());
            add_record(f, r.list, r.key);
          }
          report(fd, "A " + key + " " + data);
          break;
        case 2: {
          TestRecord r;
          if (lock_record(f, r.list, key.c_str()) != 0) break;
          report(fd, "B");
          read_by_key(f, r.list, key.c_str());
          r.set(key.c_str(), data.c_str());
          rewrite_current(f, r.list);
          report(fd, "C " + key + " " + data);
          unlock_record(f, r.list, key.c_str());
          break;
        }
        case 3:
          if (!exists(f, key)) break;
          report(fd, "B");
          delete_by_key(f, key.c_str());
          report(fd, "D " + key);
          break;
        case 4: {
          const std::string to = key_text(base + static_cast<int>(rng() % range));
          if (!exists(f, key) || exists(f, to)) break;
          const bool in_place = rng() % 2 == 0;
          report(fd, "B");
          if (in_place) {
            // The record keeps its place and takes the new key.
            TestRecord r;
            read_by_key(f, r.list, key.c_str());
            r.set(to.c_str(), data.c_str());
            if (move_current_key(f, r.list, key.c_str(), r.key) != 0) _exit(5);
          } else {
            FileOperation step(f, true);
            delete_by_key(f, key.c_str());
            TestRecord r(to.c_str(), data.c_str());
            add_record(f, r.list, r.key);
            step.finish();
          }
          report(fd, "K " + key + " " + to + " " + data);
          break;
        }
        default: {
          // A batch as dbtool load writes it: one add per row, each confirmed.
          for (int row = 0; row < 5; ++row) {
            const std::string k = key_text(base + static_cast<int>(rng() % range));
            if (exists(f, k)) continue;
            const std::string d = data_text(rng());
            report(fd, "B");
            TestRecord r(k.c_str(), d.c_str());
            add_record(f, r.list, r.key);
            report(fd, "A " + k + " " + d);
          }
          break;
        }
      }
    }
  } catch (const RestartSignal& s) {
    _exit(10 + s.status);
  }
  ixfile_reset();
  _exit(0);
}

std::string padded(const std::string& k) { return TestRecord(k.c_str(), "").key; }
std::string padded_data(const std::string& d) { return TestRecord("", d.c_str()).data; }

// Applies one confirmed line to the model.
void apply(Contents& c, const std::string& line) {
  char op = line[0];
  std::vector<std::string> w;
  for (size_t i = 2; i <= line.size() && line.size() > 1;) {
    size_t sp = line.find(' ', i);
    if (sp == std::string::npos) sp = line.size();
    w.push_back(line.substr(i, sp - i));
    i = sp + 1;
  }
  if (op == 'A' || op == 'C') c[padded(w[0])] = padded_data(w[1]);
  if (op == 'D') c.erase(padded(w[0]));
  if (op == 'K') {
    c.erase(padded(w[0]));
    c[padded(w[1])] = padded_data(w[2]);
  }
}

class CrashLoopTest : public IxFileTest {
 protected:
  Contents reopen() {
    ixfile_reset();
    IxFile f;
    EXPECT_EQ(register_indexed(f, path("F"), kRec, kKey, "TXT", "ISI"), 0);
    Contents seen;
    try {
      FileOperation op(f, true);
      op.finish();
      TestRecord r;
      rewind_file(f);
      while (read_next(f, r.list) == 0) seen[r.key] = r.data;
    } catch (const RestartSignal& s) {
      ADD_FAILURE() << "fatal " << s.status << " opening the pair again";
    }
    ixfile_reset();
    return seen;
  }
  void expect_clean() {
    std::string report;
    EXPECT_TRUE(check_data_file(path("F.TXT").c_str(), path("F.ISI").c_str(), kRec, kKey,
                                report))
        << report;
    const std::string isi = read_file("F.ISI");
    EXPECT_EQ(isi.size() % ix_node_size(kKey), 0u);
    EXPECT_EQ(isi.substr(62, 8), std::string(8, '\0'));
  }
};

// Reads whole lines from fd until `want` confirmations arrived (0 = until end of file).
int read_lines(int fd, std::string& pending, std::vector<std::string>& lines, int want) {
  int confirmed = 0;
  char buf[4096];
  for (;;) {
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      lines.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 1);
      if (lines.back() != "B" && ++confirmed == want) return confirmed;
    }
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return confirmed;
    pending.append(buf, static_cast<size_t>(n));
  }
}

TEST_F(CrashLoopTest, AProgramKilledAtAnyMomentLosesAtMostTheOperationItWasIn) {
  const int rounds = env_int("DBSUITE_CRASH_ROUNDS", 20);
  const unsigned seed = static_cast<unsigned>(env_int("DBSUITE_CRASH_SEED", 1234));
  SCOPED_TRACE("seed " + std::to_string(seed));
  make_pair("F", kKey);
  std::mt19937 rng(seed);
  Contents model;
  int in_flight_done = 0, in_flight_undone = 0, confirmed_total = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ixfile_reset();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      work(path("F"), fds[1], seed + static_cast<unsigned>(round), 0, 300, 0);
    }
    ::close(fds[1]);
    std::string pending;
    std::vector<std::string> lines;
    read_lines(fds[0], pending, lines, 1 + static_cast<int>(rng() % 40));
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    read_lines(fds[0], pending, lines, 0);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;

    // The confirmed operations in order; the last "B" without its confirmation is the one
    // the kill cut off.
    bool open_op = false;
    for (const std::string& l : lines) {
      if (l == "B") {
        open_op = true;
        continue;
      }
      open_op = false;
      apply(model, l);
      ++confirmed_total;
    }
    const Contents seen = reopen();
    expect_clean();
    if (seen != model) {
      // Only the operation in flight may be there in addition, and only whole: the seen
      // state is then the model plus one add, change, delete or key move. Which one is not
      // on the pipe, so the difference is checked for being one such operation.
      ASSERT_TRUE(open_op) << "a confirmed operation is missing or changed";
      int differ = 0;
      for (const auto& [k, v] : model) differ += seen.count(k) == 0 || seen.at(k) != v;
      for (const auto& [k, v] : seen) differ += model.count(k) == 0;
      EXPECT_LE(differ, 2) << "more than one operation's worth of difference";
      ++in_flight_done;
      model = seen;
    } else if (open_op) {
      ++in_flight_undone;
    }
    if (HasFatalFailure()) return;
  }
  RecordProperty("confirmed", confirmed_total);
  RecordProperty("in_flight_done", in_flight_done);
  RecordProperty("in_flight_undone", in_flight_undone);
  std::printf("crash loop: %d rounds, %d confirmed operations, cut-off operations %d done, "
              "%d not done\n",
              rounds, confirmed_total, in_flight_done, in_flight_undone);
}

TEST_F(CrashLoopTest, EightProgramsAtOnceLeaveExactlyWhatTheyWereToldSucceeded) {
  const double seconds = env_int("DBSUITE_SOAK_SECONDS", 3);
  make_pair("F", kKey);
  constexpr int kPrograms = 8;
  constexpr int kRange = 200;
  struct Child {
    pid_t pid;
    int fd;
  } children[kPrograms];
  ixfile_reset();
  for (int p = 0; p < kPrograms; ++p) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      for (int q = 0; q < p; ++q) ::close(children[q].fd);
      // Each program owns its keys, so that the logs merge without an order between them.
      work(path("F"), fds[1], 77u + static_cast<unsigned>(p), p * kRange, kRange, seconds);
    }
    ::close(fds[1]);
    children[p] = {child, fds[0]};
  }
  Contents model;
  long operations = 0;
  for (const Child& c : children) {
    std::string pending;
    std::vector<std::string> lines;
    read_lines(c.fd, pending, lines, 0);
    ::close(c.fd);
    int status = 0;
    waitpid(c.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    for (const std::string& l : lines) {
      if (l == "B") continue;
      apply(model, l);
      ++operations;
    }
  }
  EXPECT_EQ(reopen(), model);
  expect_clean();
  EXPECT_GT(operations, 100);
  std::printf("soak: %d programs for %.0f s, %ld operations checked\n", kPrograms, seconds,
              operations);
}

// ---- many readers, few writers ----
//
// The writers publish, per key, in memory shared with the readers, the version of the last
// operation on the key they began (`begun`) and of the last one that returned (`done`, twice
// the version plus 1 when the key is then present). Every record carries its key's version
// and a check letter of key and version, so that a record read half old and half new, or
// read at another key's place, shows.

constexpr int kSoakKeys = 400;

struct KeyVersions {
  std::atomic<uint64_t> begun[kSoakKeys];
  std::atomic<uint64_t> done[kSoakKeys];
  std::atomic<int64_t> reads;
  std::atomic<int64_t> unlocked;
  std::atomic<int64_t> retried;
};

char check_letter(int key, uint64_t version) {
  return static_cast<char>('a' + (version * 7 + static_cast<uint64_t>(key)) % 26);
}

std::string versioned_data(int key, uint64_t version) {
  char d[16];
  std::snprintf(d, sizeof d, "%08llu%c", static_cast<unsigned long long>(version % 100000000u),
                check_letter(key, version));
  return d;
}

// The key number and version a record read back carries; false when it is not whole.
bool versioned_record(const TestRecord& r, int& key, uint64_t& version) {
  key = std::atoi(r.key);
  if (key < 0 || key >= kSoakKeys || key_text(key) != r.key) return false;
  version = std::strtoull(std::string(r.data, 8).c_str(), nullptr, 10);
  return r.data[8] == check_letter(key, version);
}

bool elapsed(const timespec& start, double seconds) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec - start.tv_sec + (now.tv_nsec - start.tv_nsec) / 1e9 > seconds;
}

// A writer on keys [base, base + range): adds, changes under a hold, deletes, key moves and a
// load taken back (records added, deleted and cut off the end of the data file), each
// published and reported as work() reports it.
[[noreturn]] void versioned_writer(const std::string& base_path, int fd, KeyVersions* kv,
                                   unsigned seed, int base, int range, double seconds) {
  ixfile_reset();
  IxFile f;
  if (register_indexed(f, base_path, kRec, kKey, "TXT", "ISI") != 0) _exit(3);
  std::mt19937 rng(seed);
  uint64_t version = 0;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  auto begin = [&](int k) { kv->begun[k].store(version, std::memory_order_release); };
  auto done = [&](int k, bool present) {
    kv->done[k].store(version * 2 + (present ? 1 : 0), std::memory_order_release);
  };
  auto add = [&](int k) {
    TestRecord r(key_text(k).c_str(), versioned_data(k, version).c_str());
    add_record(f, r.list, r.key);
    report(fd, "A " + key_text(k) + " " + versioned_data(k, version));
  };
  try {
    while (!elapsed(start, seconds)) {
      const int k = base + static_cast<int>(rng() % range);
      const std::string key = key_text(k);
      switch (rng() % 5) {
        case 0:
          if (exists(f, key)) break;
          ++version;
          begin(k);
          add(k);
          done(k, true);
          break;
        case 1: {
          TestRecord r;
          if (lock_record(f, r.list, key.c_str()) != 0) break;
          ++version;
          begin(k);
          read_by_key(f, r.list, key.c_str());
          r.set(key.c_str(), versioned_data(k, version).c_str());
          rewrite_current(f, r.list);
          report(fd, "C " + key + " " + versioned_data(k, version));
          done(k, true);
          unlock_record(f, r.list, key.c_str());
          break;
        }
        case 2:
          if (!exists(f, key)) break;
          ++version;
          begin(k);
          delete_by_key(f, key.c_str());
          report(fd, "D " + key);
          done(k, false);
          break;
        case 3: {
          const int to = base + static_cast<int>(rng() % range);
          if (!exists(f, key) || exists(f, key_text(to))) break;
          ++version;
          begin(k);
          begin(to);
          {
            FileOperation step(f, true);
            delete_by_key(f, key.c_str());
            TestRecord r(key_text(to).c_str(), versioned_data(to, version).c_str());
            add_record(f, r.list, r.key);
            step.finish();
          }
          report(fd, "K " + key + " " + key_text(to) + " " + versioned_data(to, version));
          done(k, false);
          done(to, true);
          break;
        }
        default: {
          // A load taken back: its records go, and then their blocks at the end of the file.
          const int32_t keep = seek_end(f);
          std::vector<int> added;
          for (int row = 0; row < 3; ++row) {
            const int n = base + static_cast<int>(rng() % range);
            if (exists(f, key_text(n))) continue;
            ++version;
            begin(n);
            add(n);
            done(n, true);
            added.push_back(n);
          }
          for (int n : added) {
            ++version;
            begin(n);
            delete_by_key(f, key_text(n).c_str());
            report(fd, "D " + key_text(n));
            done(n, false);
          }
          cut_blank_tail(f, keep);
          break;
        }
      }
    }
  } catch (const RestartSignal& s) {
    _exit(10 + s.status);
  }
  ixfile_reset();
  _exit(0);
}

// A reader of every key: reads by key and short walks in key order; an odd seed reads with
// the smallest node cache, which the tree outgrows, so that its lookups search the leaves
// they meet in their stored form, without a slot. Each record must be whole, in key order on
// a walk, never older than the last version of its key that returned
// before the read began or than one this reader saw before, never newer than the last one
// begun; a key whose last returned operation left it present is found unless another one
// began since. Exit 0, or 20 + the rule broken (the reason on stderr).
[[noreturn]] void versioned_reader(const std::string& base_path, KeyVersions* kv, unsigned seed,
                                   double seconds) {
  ixfile_reset();
  if (seed % 2 == 1) cache_init(kIxMinCacheSlots);
  IxFile f;
  if (register_indexed(f, base_path, kRec, kKey, "TXT", "ISI") != 0) _exit(3);
  std::mt19937 rng(seed);
  const int64_t unlocked_before = ixfile_state().reads_unlocked;
  const int64_t retried_before = ixfile_state().reads_retried;
  std::vector<uint64_t> seen(kSoakKeys, 0);
  int64_t reads = 0;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  auto broken = [&](int rule, const std::string& what) {
    std::fprintf(stderr, "reader %u: %s\n", seed, what.c_str());
    _exit(20 + rule);
  };
  // A record read at a moment when the last returned operation on its key was `done`.
  auto judge = [&](const TestRecord& r, uint64_t done_before) {
    int k = 0;
    uint64_t v = 0;
    if (!versioned_record(r, k, v)) broken(1, std::string("torn record ") + r.key + r.data);
    const uint64_t begun = kv->begun[k].load(std::memory_order_acquire);
    if (v > begun) broken(2, "a version not yet begun: " + std::string(r.key));
    if (v < seen[static_cast<size_t>(k)]) broken(3, "went back in time: " + std::string(r.key));
    if (done_before != 0 && (v < done_before / 2 || (v == done_before / 2 && done_before % 2 == 0))) {
      broken(4, "older than what returned: " + std::string(r.key));
    }
    seen[static_cast<size_t>(k)] = v;
    return k;
  };
  try {
    while (!elapsed(start, seconds)) {
      const int k = static_cast<int>(rng() % kSoakKeys);
      const uint64_t done = kv->done[k].load(std::memory_order_acquire);
      TestRecord r;
      ++reads;
      const bool found = read_by_key(f, r.list, key_text(k).c_str()) == 0;
      if (found) {
        if (judge(r, done) != k) broken(1, "another key's record for " + key_text(k));
      } else if (done % 2 == 1 && kv->begun[k].load(std::memory_order_acquire) == done / 2) {
        broken(5, "a present key not found: " + key_text(k));
      }
      if (rng() % 5 != 0) continue;
      // After a failed lookup the walk continues after the entry below the key sought, which
      // a change in between may have followed with keys below it.
      int last = found ? k : -1;
      for (int step = 0; step < 30; ++step) {
        ++reads;
        if (read_next(f, r.list) != 0) break;
        const int n = judge(r, 0);
        if (n <= last) broken(6, "walk out of order at " + key_text(n));
        last = n;
      }
    }
  } catch (const RestartSignal& s) {
    _exit(10 + s.status);
  }
  kv->reads.fetch_add(reads);
  kv->unlocked.fetch_add(ixfile_state().reads_unlocked - unlocked_before);
  kv->retried.fetch_add(ixfile_state().reads_retried - retried_before);
  ixfile_reset();
  _exit(0);
}

TEST_F(CrashLoopTest, ManyReadersBesideFewWritersReadOnlyWhatWasWrittenWhole) {
  const double seconds = env_int("DBSUITE_SOAK_SECONDS", 3);
  make_pair("F", kKey);
  constexpr int kWriters = 2, kReaders = 6;
  constexpr int kRange = kSoakKeys / kWriters;
  void* shared = mmap(nullptr, sizeof(KeyVersions), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* kv = new (shared) KeyVersions{};
  ixfile_reset();
  struct Writer {
    pid_t pid;
    int fd;
  };
  std::vector<Writer> writers;
  std::vector<pid_t> readers;
  for (int w = 0; w < kWriters; ++w) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      for (const Writer& o : writers) ::close(o.fd);
      versioned_writer(path("F"), fds[1], kv, 91u + static_cast<unsigned>(w), w * kRange, kRange,
                       seconds);
    }
    ::close(fds[1]);
    writers.push_back({child, fds[0]});
  }
  for (int r = 0; r < kReaders; ++r) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (const Writer& o : writers) ::close(o.fd);
      versioned_reader(path("F"), kv, 500u + static_cast<unsigned>(r), seconds);
    }
    readers.push_back(child);
  }
  Contents model;
  long operations = 0;
  for (const Writer& w : writers) {
    std::string pending;
    std::vector<std::string> lines;
    read_lines(w.fd, pending, lines, 0);
    ::close(w.fd);
    int status = 0;
    waitpid(w.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    for (const std::string& l : lines) {
      apply(model, l);
      ++operations;
    }
  }
  for (pid_t p : readers) {
    int status = 0;
    waitpid(p, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader status " << status;
  }
  EXPECT_EQ(reopen(), model);
  expect_clean();
  EXPECT_GT(operations, 50);
  EXPECT_GT(kv->reads.load(), 1000);
  // Most reads went without the lock: the readers far outnumber the writes.
  EXPECT_GT(kv->unlocked.load(), kv->reads.load() / 2);
  std::printf("reader soak: %d writers, %d readers for %.0f s, %ld operations, %lld reads "
              "(%lld without the lock, %lld made again under it)\n",
              kWriters, kReaders, seconds, operations, static_cast<long long>(kv->reads.load()),
              static_cast<long long>(kv->unlocked.load()),
              static_cast<long long>(kv->retried.load()));
  munmap(shared, sizeof(KeyVersions));
}

}  // namespace
}  // namespace dbs
