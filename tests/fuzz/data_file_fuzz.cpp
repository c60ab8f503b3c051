// A data file without an index, as found on disk: read sequentially to its end, record by
// record and through the read-ahead reader of the scans (which must return the same records
// and end the same way), then read, rewritten and appended to at positions the input
// chooses, the read-ahead reader mixed in (the subsets are such files).
//
// Input: two parts: control bytes and the data file. Control bytes 0 and 1 set the record
// length (1 + their little-endian value % kMaxLength); each operation after them is one
// byte, a position taking two more.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "storage/fatal.h"
#include "storage/ixfile.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kMaxFieldLength = 255;
constexpr int kMaxLength = 1200;

std::string length_bytes(int reclen) {
  return {static_cast<char>((reclen - 1) & 0xFF), static_cast<char>((reclen - 1) >> 8)};
}

// A record of `reclen` bytes as a FieldList of pieces of at most 255 bytes.
struct Record {
  std::string text;
  std::vector<dbs::FieldDesc> fields;
  explicit Record(int reclen) : text(static_cast<size_t>(reclen) + 1, 'r') {
    text[static_cast<size_t>(reclen)] = '\0';
    for (int at = 0; at < reclen; at += kMaxFieldLength) {
      int n = reclen - at < kMaxFieldLength ? reclen - at : kMaxFieldLength;
      fields.push_back({text.data() + at, static_cast<uint8_t>(n), 'I'});
    }
    fields.push_back({nullptr, 0, 0});
  }
  dbs::FieldList list() const { return fields.data(); }
};

// What one walk from the start of the file read: each record's position and text, and how
// it ended (0 at the end of the file, else the fatal number).
struct Walk {
  std::vector<std::pair<int32_t, std::string>> records;
  int end = 0;
};

Walk walk(dbs::IxFile& file, Record& rec, size_t file_size, bool read_ahead) {
  // Every read moves forward, so no walk returns more records than the file has blocks.
  const size_t limit = file_size / static_cast<size_t>(file.block_size) + 1;
  Walk w;
  try {
    dbs::rewind_file(file);
    std::unique_ptr<dbs::SeqReader> reader;
    if (read_ahead) reader = std::make_unique<dbs::SeqReader>(file);
    while ((read_ahead ? reader->next(rec.list()) : dbs::read_next_seq(file, rec.list())) == 0) {
      w.records.emplace_back(file.current_position, rec.text);
      if (w.records.size() > limit) {
        std::fprintf(stderr, "==fuzz== sequential read did not end after %zu records\n",
                     w.records.size());
        std::abort();
      }
    }
  } catch (const dbs::RestartSignal& s) {
    w.end = s.status;
  }
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::split_parts(data, size, 2);
  fuzz::ByteSource ctl{parts[0]};
  const int low = ctl.next();
  const int reclen = 1 + (low | (ctl.next() << 8)) % kMaxLength;
  const std::string base = fuzz::scratch_dir() + "/SEQ";
  fuzz::write_file(base + ".TXT", parts[1]);

  fuzz::FdCheck fds;
  dbs::ixfile_reset();
  {
    dbs::IxFile file;
    Record rec(reclen);
    int opened = -1;
    fuzz::run_guarded([&] { opened = dbs::register_sequential(file, base, reclen, "TXT"); });
    if (opened == 0) {
      const Walk plain = walk(file, rec, parts[1].size(), false);
      const Walk ahead = walk(file, rec, parts[1].size(), true);
      if (plain.records != ahead.records || plain.end != ahead.end) {
        std::fprintf(stderr,
                     "==fuzz== the read-ahead reader read %zu records ending with %d, "
                     "record by record %zu ending with %d\n",
                     ahead.records.size(), ahead.end, plain.records.size(), plain.end);
        std::abort();
      }
      std::unique_ptr<dbs::SeqReader> reader;
      while (!ctl.empty()) {
        const uint8_t op = ctl.next();
        fuzz::run_guarded([&] {
          switch (op % 8) {
            case 0:
              dbs::read_next_seq(file, rec.list());
              break;
            case 1: {
              // A new position: a read-ahead reader started before it is of no use.
              reader.reset();
              int32_t pos = ctl.next() | (ctl.next() << 8);
              file.file_pointer = (op & 0x80) ? -pos : pos;
              dbs::read_next_seq(file, rec.list());
              break;
            }
            case 2:
              rec.text[0] = static_cast<char>(op);
              dbs::rewrite_current_seq(file, rec.list());
              break;
            case 3:
              dbs::append_seq(file, rec.list());
              break;
            case 4:
              dbs::rewind_file(file);
              break;
            case 5:
              dbs::seek_end(file);
              break;
            case 6:
              if (!reader) reader = std::make_unique<dbs::SeqReader>(file);
              reader->next(rec.list());
              break;
            default:
              if (reader) reader->drop();
              break;
          }
        });
      }
      reader.reset();
    }
    fuzz::run_guarded([] { dbs::close_all(1); });
    dbs::ixfile_reset();
  }
  return 0;
}

namespace fuzz {

// The demo's data files as they are, and one written here with blanked records and the
// closing Ctrl-Z, each with a few operations to replay.
std::vector<std::string> fuzz_seeds() {
  const std::string demo = pristine_installation() + "/DATA/";
  std::string ops;
  for (int op = 0; op < 8; ++op) ops += {static_cast<char>(op), 0, 0};
  std::vector<std::string> seeds;
  // Record lengths of the demo blocks: the data file's line length less CR LF.
  for (const char* name : {"CUST.TXT", "PART.TXT"}) {
    std::string bytes = read_file(demo + name);
    size_t line = bytes.find('\n');
    if (line == std::string::npos) continue;
    const int reclen = static_cast<int>(line) - 1;
    seeds.push_back(join_parts({length_bytes(reclen) + ops, bytes}));
  }
  const int reclen = 21;
  std::string written;
  for (int i = 0; i < 6; ++i) {
    std::string rec = i % 3 == 1 ? std::string(reclen, '\0') : "Y  0  " + std::string(15, 'a' + i);
    written += rec + "\r\n";
  }
  written += '\x1a';
  seeds.push_back(join_parts({length_bytes(reclen) + ops, written}));
  return seeds;
}

}  // namespace fuzz
