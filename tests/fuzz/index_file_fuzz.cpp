// An index file and its data file, as found on disk: checked as `dbtool check` does (which
// never ends in fatal, whatever the bytes), opened, walked forward and backward, looked up,
// and then changed (add, delete, rewrite, hold and release) by operations the input
// chooses.
//
// Input: three parts: control bytes, the index file, the data file. Control byte 0 sets the
// record length (key length + 6 + byte % 40) and the node cache: the smallest one when
// byte / 40 is even (a tree of more than its slots fills it, and lookups then search the
// leaves they meet in their stored form), else the default one; the key length is the index
// header's when it is 1..49, else byte 1 % 49 + 1; the bytes after them are the operations.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/btree.h"
#include "storage/datafile_check.h"
#include "storage/ixfile.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kMaxFieldLength = 255;

// A record of `reclen` bytes as a FieldList of pieces of at most 255 bytes.
struct Record {
  std::string text;
  std::vector<dbs::FieldDesc> fields;
  explicit Record(int reclen) : text(static_cast<size_t>(reclen) + 1, ' ') {
    text[static_cast<size_t>(reclen)] = '\0';
    for (int at = 0; at < reclen; at += kMaxFieldLength) {
      int n = reclen - at < kMaxFieldLength ? reclen - at : kMaxFieldLength;
      fields.push_back({text.data() + at, static_cast<uint8_t>(n), 'I'});
    }
    fields.push_back({nullptr, 0, 0});
  }
  dbs::FieldList list() const { return fields.data(); }
};

int header_keylen(std::string_view index) {
  if (index.size() < 4) return 0;
  return static_cast<uint8_t>(index[2]) | (static_cast<uint8_t>(index[3]) << 8);
}

// read_next / read_prev over the whole file must end: no walk returns more entries than the
// index file's blocks can hold.
void walk(dbs::IxFile& file, Record& rec, bool forward, long limit) {
  long steps = 0;
  fuzz::run_guarded([&] {
    dbs::rewind_file(file);
    while ((forward ? dbs::read_next(file, rec.list()) : dbs::read_prev(file, rec.list())) == 0) {
      if (++steps > limit) {
        std::fprintf(stderr, "==fuzz== %s walk did not end after %ld records\n",
                     forward ? "forward" : "backward", steps);
        std::abort();
      }
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::split_parts(data, size, 3);
  fuzz::ByteSource ctl{parts[0]};
  const uint8_t shape = ctl.next();
  const int extra = shape % 40;
  const bool small_cache = (shape / 40) % 2 == 0;
  int keylen = header_keylen(parts[1]);
  const uint8_t alt = ctl.next();
  if (keylen < 1 || keylen > dbs::kIxMaxKeyLen) keylen = alt % dbs::kIxMaxKeyLen + 1;
  const int reclen = keylen + 6 + extra;

  fuzz::FdCheck fds;
  dbs::ixfile_reset();
  if (small_cache) dbs::cache_init(dbs::kIxMinCacheSlots);
  const std::string base = fuzz::scratch_dir() + "/IX";
  fuzz::write_file(base + ".ISI", parts[1]);
  fuzz::write_file(base + ".TXT", parts[2]);
  {
    std::string report;
    dbs::check_data_file((base + ".TXT").c_str(), (base + ".ISI").c_str(), reclen, keylen,
                         report);
  }
  {
    dbs::IxFile file;
    Record rec(reclen);
    int opened = -1;
    fuzz::run_guarded(
        [&] { opened = dbs::register_indexed(file, base, reclen, keylen, "TXT", "ISI"); });
    if (opened == 0) {
      const long limit = static_cast<long>(parts[1].size() / dbs::ix_node_size(keylen) + 1) *
                             dbs::kIxMaxEntries + 16;
      walk(file, rec, true, limit);
      walk(file, rec, false, limit);
      while (!ctl.empty()) {
        const uint8_t op = ctl.next();
        std::string key = ctl.take(static_cast<size_t>(keylen));
        key.resize(static_cast<size_t>(keylen), ' ');
        for (size_t i = 0; i < key.size(); ++i) {
          if (key[i] == '\0') key[i] = ' ';
        }
        std::string body = key + std::string(static_cast<size_t>(reclen), 'x');
        fuzz::run_guarded([&] {
          switch (op % 8) {
            case 0:
              std::snprintf(rec.text.data(), rec.text.size(), "Y  0  %s", body.c_str());
              dbs::add_record(file, rec.list(), key.c_str());
              break;
            case 1:
              dbs::delete_by_key(file, key.c_str());
              break;
            case 2:
              if (dbs::read_by_key(file, rec.list(), key.c_str()) == 0) {
                rec.text[6] = static_cast<char>(op);
                dbs::rewrite_current(file, rec.list());
              }
              break;
            case 3:
              dbs::read_next(file, rec.list());
              break;
            case 4:
              dbs::read_prev(file, rec.list());
              break;
            case 5:
              dbs::lock_record(file, rec.list(), key.c_str());
              break;
            case 6:
              dbs::unlock_record(file, rec.list(), key.c_str());
              break;
            default:
              dbs::read_flag_by_key(file, rec.list(), key.c_str());
              break;
          }
        });
      }
      walk(file, rec, true, limit + 1000);
    }
    fuzz::run_guarded([] { dbs::close_all(1); });
    dbs::ixfile_reset();
  }
  return 0;
}

namespace fuzz {

// Index and data files written by the file manager: small and multi-level trees (one of
// more nodes than the smallest cache holds), deleted records, a unique and a duplicates
// index, with a few operations to replay.
std::vector<std::string> fuzz_seeds() {
  struct Shape {
    int keylen, extra, count, dup;
  };
  const Shape shapes[] = {{5, 9, 12, 0}, {10, 4, 140, 0}, {1, 0, 5, 0}, {7, 3, 40, 1}, {4, 2, 400, 0}};
  std::vector<std::string> seeds;
  const std::string base = scratch_dir() + "/SEED";
  for (const Shape& s : shapes) {
    dbs::ixfile_reset();
    const int reclen = s.keylen + 6 + s.extra;
    dbs::IxIndex icb;
    dbs::ix_create(icb, (base + ".ISI").c_str(), s.keylen, s.dup);
    dbs::ix_close(icb);
    write_file(base + ".TXT", "");
    {
      dbs::IxFile file;
      Record rec(reclen);
      if (dbs::register_indexed(file, base, reclen, s.keylen, "TXT", "ISI") != 0) std::abort();
      for (int i = 0; i < s.count; ++i) {
        char key[64];
        std::snprintf(key, sizeof key, "%0*d", s.keylen, (i * 7919) % 100000);
        std::string k(key + std::string(key).size() - static_cast<size_t>(s.keylen));
        std::snprintf(rec.text.data(), rec.text.size(), "Y  0  %s%s", k.c_str(),
                      std::string(static_cast<size_t>(s.extra), 'a' + i % 26).c_str());
        run_guarded([&] { dbs::add_record(file, rec.list(), k.c_str()); });
        if (i % 5 == 3) run_guarded([&] { dbs::delete_by_key(file, k.c_str()); });
      }
      dbs::close_all(1);
    }
    std::string ctl;
    ctl += static_cast<char>(s.extra);
    ctl += static_cast<char>(s.keylen - 1);
    for (int op = 0; op < 8; ++op) {
      ctl += static_cast<char>(op);
      ctl += std::string(static_cast<size_t>(s.keylen), static_cast<char>('0' + op));
    }
    seeds.push_back(join_parts({ctl, read_file(base + ".ISI"), read_file(base + ".TXT")}));
  }
  dbs::ixfile_reset();
  return seeds;
}

}  // namespace fuzz
