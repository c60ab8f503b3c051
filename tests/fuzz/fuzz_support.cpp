// fuzz_support: the shared part of the harnesses (see fuzz_support.h).
#include "tests/fuzz/fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "program/program_exit.h"
#include "runtime/startup.h"
#include "storage/btree.h"
#include "storage/fatal.h"
#include "storage/ixfile.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "tools/dbtool.h"

namespace fuzz {

// The parts are views into `data`, nothing is copied, so they are valid only while the input
// buffer is. With n = 2 the input "a", separator, "b", separator, "c" gives "a" and then "b",
// separator, "c" uncut.
std::vector<std::string_view> split_parts(const uint8_t* data, size_t size, size_t n) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  // At most n - 1 cuts are made, which keeps the last slot free for the rest.
  while (parts.size() + 1 < n) {
    size_t at = rest.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kPartSeparator.size());
  }
  parts.push_back(rest);
  while (parts.size() < n) parts.emplace_back();
  return parts;
}

// split_parts() undoes this only if no part but the last contains the separator; an earlier part
// that does would be cut there and shift the parts after it.
std::string join_parts(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += kPartSeparator;
    out += parts[i];
  }
  return out;
}

namespace {

// Empty until mkdtemp has succeeded, which is also how remove_scratch() knows that there is
// nothing to delete.
std::string g_scratch;

void remove_scratch() {
  if (g_scratch.empty()) return;
  // The error_code overload reports a failed removal here instead of throwing out of an exit
  // handler.
  std::error_code ec;
  std::filesystem::remove_all(g_scratch, ec);
}

}  // namespace

const std::string& scratch_dir() {
  if (g_scratch.empty()) {
    std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/dbs_fuzz_XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable, NUL-terminated
    // buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
      std::perror("fuzz: mkdtemp");
      std::abort();
    }
    g_scratch = buf.data();
    // Registered once, since g_scratch is no longer empty on later calls. Exit handlers run in
    // reverse order of registration, so this one runs before g_scratch itself is destroyed.
    std::atexit(remove_scratch);
  }
  return g_scratch;
}

const std::string& pristine_installation() {
  static std::string dir;
  if (dir.empty()) {
    std::string made = scratch_dir() + "/pristine";
    std::ostringstream out, err;
    dbtool::ToolIo io{out, err};
    const char* argv[] = {"dbtool", "demo", made.c_str()};
    if (dbtool::dbtool_main(3, argv, io) != 0) {
      std::fprintf(stderr, "fuzz: dbtool demo failed: %s\n", err.str().c_str());
      std::abort();
    }
    // Set only after the demo was made, so a non-empty `dir` means a complete installation.
    dir = made;
  }
  return dir;
}

namespace {

// The nanoseconds count too: an iteration can rewrite a file at the same size within the same
// second.
bool same_stamp(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Makes the directory `to` hold exactly the files of `from` (one level of subdirectories,
// as an installation has). A file whose size and modification time are those of its
// original is taken as unchanged; a copied file gets its original's time. Streams and
// readdir only: the fuzzer's timer signal interrupts nothing here.
void mirror(const std::string& from, const std::string& to, int depth) {
  ::mkdir(to.c_str(), 0755);
  std::vector<std::string> wanted;
  DIR* d = ::opendir(from.c_str());
  if (d == nullptr) std::abort();
  while (dirent* e = ::readdir(d)) {
    // Leaves out "." and "..", and with them any other name that starts with a dot: such files are
    // neither copied nor removed.
    if (e->d_name[0] != '.') wanted.push_back(e->d_name);
  }
  ::closedir(d);
  std::vector<std::string> present;
  if (DIR* t = ::opendir(to.c_str())) {
    while (dirent* e = ::readdir(t)) {
      if (e->d_name[0] != '.') present.push_back(e->d_name);
    }
    ::closedir(t);
  }
  for (const std::string& name : present) {
    bool keep = false;
    for (const std::string& w : wanted) keep = keep || w == name;
    if (!keep) {
      std::error_code ec;
      std::filesystem::remove_all(to + "/" + name, ec);
    }
  }
  for (const std::string& name : wanted) {
    const std::string src = from + "/" + name, dst = to + "/" + name;
    struct stat a {}, b {};
    if (::stat(src.c_str(), &a) != 0) std::abort();
    if (S_ISDIR(a.st_mode)) {
      // copy_installation() passes depth 1, so the files in SYS and DATA are mirrored, but a
      // directory inside those is skipped.
      if (depth > 0) mirror(src, dst, depth - 1);
      continue;
    }
    if (::stat(dst.c_str(), &b) == 0 && S_ISREG(b.st_mode) && same_stamp(a, b)) continue;
    write_file(dst, read_file(src));
    // Must follow the write, which stamps the copy with the current time. Without the original's
    // time same_stamp() would fail, and each iteration would copy every file again.
    const struct timespec times[2] = {a.st_atim, a.st_mtim};
    if (::utimensat(AT_FDCWD, dst.c_str(), times, 0) != 0) std::abort();
  }
}

}  // namespace

void copy_installation(const std::string& dir) { mirror(pristine_installation(), dir, 1); }

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Also catches a failed open, because writing to a stream that did not open leaves it in the
  // failed state.
  if (!out) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
}

// A file that cannot be opened reads as an empty string, without an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_pair(const std::string& base, std::string_view data, int reclen, int keylen,
                int key_offset) {
  write_file(base + ".TXT", data);
  dbs::IxIndex icb;
  std::string ipath = base + ".ISI";
  dbs::ix_create(icb, ipath.c_str(), keylen, 0);
  if (!dbs::ix_ok) {
    std::fprintf(stderr, "fuzz: cannot create %s\n", ipath.c_str());
    std::abort();
  }
  const size_t block = static_cast<size_t>(reclen) + 2;
  // Only whole records are indexed. With reclen 20 a block is 22 bytes, so 50 bytes of data give
  // records at 0 and 22, and the last 6 bytes get no entry.
  for (size_t pos = 0; pos + block <= data.size(); pos += block) {
    if (data[pos] == '\0') continue;
    std::string key(data.substr(pos + static_cast<size_t>(key_offset),
                                static_cast<size_t>(keylen)));
    // A key field that runs past the end of the data comes out short; blanks fill it so that
    // ix_insert gets keylen bytes.
    key.resize(static_cast<size_t>(keylen), ' ');
    // The entry holds the record's byte offset in the data file, not its record number.
    dbs::ix_insert(icb, static_cast<int32_t>(pos), key.data());
  }
  dbs::ix_close(icb);
}

std::vector<std::string> demo_dumps(int rows) {
  std::vector<std::string> dumps;
  // The order matters: the load harness's seeds use a dump's position here as the control byte
  // that selects the block.
  for (const char* code : {"CUST", "PART"}) {
    std::ostringstream out, err;
    dbtool::ToolIo io{out, err};
    const char* argv[] = {"dbtool", "dump", code, pristine_installation().c_str()};
    if (dbtool::dbtool_main(4, argv, io) != 0) {
      std::fprintf(stderr, "fuzz: dbtool dump %s failed: %s\n", code, err.str().c_str());
      std::abort();
    }
    std::string csv = out.str();
    size_t at = 0;
    for (int line = 0; line <= rows && at != std::string::npos; ++line) {
      at = csv.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    if (at != std::string::npos) csv.resize(at);
    dumps.push_back(csv);
  }
  return dumps;
}

// What fn had not yet done is skipped, so callers give their result variables a value beforehand.
// Other exceptions pass through.
void run_guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const dbs::RestartSignal&) {
  } catch (const plat::KeyInputExhausted&) {
  }
}

namespace {

std::vector<int> open_fds() {
  std::vector<int> fds;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return fds;
  // The listing includes the descriptor opendir uses for it, which is closed again before the
  // return and must not count.
  const int own = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd != own) fds.push_back(fd);
  }
  ::closedir(d);
  return fds;
}

}  // namespace

FdCheck::FdCheck() : before_(open_fds()) {}

FdCheck::~FdCheck() {
  std::vector<int> after = open_fds();
  for (int fd : after) {
    bool known = false;
    for (int b : before_) known = known || b == fd;
    if (known) continue;
    char link[64], target[512] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink does not terminate its result, hence the byte kept free in `target`.
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n < 0) n = 0;
    target[n] = '\0';
    std::fprintf(stderr, "==fuzz== file descriptor %d (%s) leaked by this input\n", fd, target);
    std::abort();
  }
}

void start_console(std::string_view keys) {
  std::string error;
  if (!plat::console_start_headless(keys, error)) {
    std::string literal;
    // Doubles each "{", so the unparsable "{ENTER" is retried as "{{ENTER". If that fails as well,
    // the console starts with no keys.
    for (char c : keys) literal += c == '{' ? std::string("{{") : std::string(1, c);
    if (!plat::console_start_headless(literal, error)) plat::console_start_headless("", error);
  }
  plat::set_exhausted_throws(true);
}

void stop_console() {
  plat::console_stop();
  plat::set_exhausted_throws(false);
}

namespace {

void no_exit(int) {}

// Cuts or fills to exactly n characters: "MAIN" with n = 6 gets two blanks, and an empty text
// becomes all blanks.
std::string padded(std::string_view text, size_t n) {
  std::string out(text.substr(0, n));
  out.resize(n, ' ');
  return out;
}

}  // namespace

RuntimeSession::RuntimeSession(const std::string& dir, std::string_view block_id,
                               std::string_view screen, std::string_view keys) {
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr || ::chdir(dir.c_str()) != 0) {
    std::perror("fuzz: chdir");
    std::abort();
  }
  previous_dir_ = cwd;
  // The reset comes before the settings below, since it covers the program-wide state they fill
  // in.
  dbrun::reset_runtime(dbrun::Variant::Full);
  dbs::exit_state().exit_fn = no_exit;
  dbs::set_cb_status(dbs::kStatusCallBlock);
  dbs::set_cb_user_name("ANN");
  dbs::set_cb_history_id("ANN");
  dbs::set_cb_restriction("0");
  dbs::set_cb_port("01");
  dbs::set_cb_prefix("");
  dbs::set_cb_system_dir("SYS\\");
  dbs::set_cb_block_id(padded(block_id, dbs::kCbBlockIdLength - 1));
  dbs::set_cb_screen_name(padded(screen, dbs::kCbScreenNameLength - 1));
  dbs::set_cb_title("FUZZ");
  dbs::set_cb_month("01");
  dbs::set_cb_day("05");
  dbs::set_cb_year("26");
  start_console(keys);
}

RuntimeSession::~RuntimeSession() {
  // Each step has its own guard, so a restart signal from freeing the dictionary does not keep the
  // files from being closed.
  run_guarded([] { dbs::free_dictionary(); });
  run_guarded([] { dbs::close_all(1); });
  dbs::ixfile_reset();
  stop_console();
  if (::chdir(previous_dir_.c_str()) != 0) std::abort();
}

// Returns fewer than n bytes when the input runs out; callers that need a fixed length pad the
// result themselves.
std::string ByteSource::take(size_t n) {
  std::string out;
  while (out.size() < n && !empty()) out += static_cast<char>(next());
  return out;
}

}  // namespace fuzz

// Handles --write-seeds=DIR before libFuzzer parses the command line, and makes the
// pristine installation before the first input, whose time limit it must not use up.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static const char kFlag[] = "--write-seeds=";
  for (int i = 1; i < *argc; ++i) {
    const char* arg = (*argv)[i];
    // sizeof counts the NUL, so the - 1 compares just the prefix, and the same offset below finds
    // the directory name.
    if (std::strncmp(arg, kFlag, sizeof kFlag - 1) != 0) continue;
    std::string dir = arg + sizeof kFlag - 1;
    std::filesystem::create_directories(dir);
    std::vector<std::string> seeds = fuzz::fuzz_seeds();
    for (size_t k = 0; k < seeds.size(); ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "/seed-%03zu", k);
      fuzz::write_file(dir + name, seeds[k]);
    }
    std::printf("%zu seeds written to %s\n", seeds.size(), dir.c_str());
    // Leaves before libFuzzer starts, and still runs remove_scratch(), which cleans up what making
    // the seeds left in the scratch directory.
    std::exit(0);
  }
  fuzz::pristine_installation();
  return 0;
}
