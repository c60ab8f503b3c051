// fuzz_support: what every libFuzzer harness of tests/fuzz/ shares.
//
// A harness is one file NAME_fuzz.cpp defining LLVMFuzzerTestOneInput and fuzz_seeds(); it is
// linked with fuzz_support.cpp and every library of the system. Started with
// "--write-seeds=DIR" (before libFuzzer sees the arguments) it writes the inputs fuzz_seeds()
// makes into DIR and exits, so the seed corpus always comes from the system's own writers.
//
// Inputs that stand for several files are parts joined by kPartSeparator; split_parts() cuts
// an input into exactly n parts (missing ones empty, the last one takes the rest).
//
// Every iteration runs in one scratch directory of the process (under /dev/shm when there is
// one), made at the first use and removed at exit. The harness's work runs inside
// run_guarded(), which ends the operation quietly on the system's own ways out (a fatal run
// status, an exhausted key script); any other exception, a crash, a leak or a sanitizer
// report is a finding. FdCheck fails the run when an iteration leaves a file descriptor
// open that it did not find open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline constexpr std::string_view kPartSeparator = "\n--8<--\n";

std::vector<std::string_view> split_parts(const uint8_t* data, size_t size, size_t n);
std::string join_parts(const std::vector<std::string>& parts);

// Defined by each harness: the seed inputs, made with the system's writers.
std::vector<std::string> fuzz_seeds();

// The process's scratch directory (absolute, no trailing slash).
const std::string& scratch_dir();

// A demo installation made once per process with `dbtool demo` under the scratch directory,
// left as made: copy_installation() gives a fresh copy of it for an iteration that writes.
const std::string& pristine_installation();
// Makes `dir` an exact copy of the pristine installation: files an iteration added are
// removed, files it changed are copied again.
void copy_installation(const std::string& dir);

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);

// Writes `data` as the data file `base`.TXT and builds the index `base`.ISI for it with the
// index writer: one entry per whole record whose byte 0 is not NUL, keyed by the keylen
// bytes at key_offset (entries whose key is there already are left out). reclen excludes
// CR LF. The data file is kept byte for byte as given, whole records or not.
void write_pair(const std::string& base, std::string_view data, int reclen, int keylen,
                int key_offset = 6);

// `dbtool dump` of the demo's CUST and PART blocks, each cut after its first `rows` records.
std::vector<std::string> demo_dumps(int rows = 12);

// Runs fn; a dbs::RestartSignal or plat::KeyInputExhausted ends it quietly.
void run_guarded(const std::function<void()>& fn);

// Counts the open descriptors at construction; the destructor aborts with a message when an
// iteration leaves more open.
class FdCheck {
 public:
  FdCheck();
  ~FdCheck();
  FdCheck(const FdCheck&) = delete;
  FdCheck& operator=(const FdCheck&) = delete;

 private:
  std::vector<int> before_;
};

// Starts the headless console with `keys` on the virtual clock, with an exhausted script
// throwing. A script that does not parse is taken with every "{" literal, so its bytes are
// still keys (a bad script is the key-script harness's subject, not this one's).
void start_console(std::string_view keys);
void stop_console();

// One runtime session of dbrun on the installation `dir`, run in process: the current
// directory is `dir` for the session (system directory "SYS\"), the call block names user
// ANN with restriction 0 on port 01, `block_id` and `screen` (blank: the user is asked), the
// headless console reads `keys`, and program_exit never ends the process. The constructor
// resets every program-wide state; the destructor frees the dictionary, closes every file,
// stops the console and goes back to the directory it found.
class RuntimeSession {
 public:
  RuntimeSession(const std::string& dir, std::string_view block_id, std::string_view screen,
                 std::string_view keys);
  ~RuntimeSession();
  RuntimeSession(const RuntimeSession&) = delete;
  RuntimeSession& operator=(const RuntimeSession&) = delete;

 private:
  std::string previous_dir_;
};

// A byte-driven chooser for harnesses that turn part of the input into operations.
struct ByteSource {
  std::string_view bytes;
  size_t pos = 0;
  bool empty() const { return pos >= bytes.size(); }
  uint8_t next() { return pos < bytes.size() ? static_cast<uint8_t>(bytes[pos++]) : 0; }
  std::string take(size_t n);
};

}  // namespace fuzz
