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
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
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

}  // namespace
}  // namespace dbs
