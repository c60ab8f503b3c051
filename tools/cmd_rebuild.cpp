// dbtool rebuild: a file's index made again from its data file. The new index is written
// beside the old one and replaces it only when it is complete, so a refused rebuild leaves
// the old index (or its absence) as it was.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>
#include <ostream>

#include "storage/btree.h"
#include "storage/bulk_build.h"
#include "storage/fatal.h"
#include "platform/dosfile.h"
#include "tools/dbtool.h"
#include "tools/installation.h"
#include "tools/progress.h"

namespace dbtool {

int cmd_rebuild(const Invocation& in, ToolIo& io) {
  const std::string& root = in.root;
  const std::string& prefix = in.prefix;
  std::string error;
  FilePair pair = find_pair(root, prefix, in.code);
  if (!pair.problem.empty()) {
    io.err << "dbtool rebuild: " << pair.problem << "\n";
    return kExitFinding;
  }
  // Every live record's key, its bytes as the tree stores them (cut at keylen, NUL-filled
  // after a shorter text), and its position, in physical order.
  const size_t keylen = static_cast<size_t>(pair.keylen);
  std::vector<char> keys;
  std::vector<int32_t> positions;
  // The bar counts the data file's blocks as the scan passes them.
  std::error_code size_error;
  const auto data_bytes = std::filesystem::file_size(pair.path + ".TXT", size_error);
  const int64_t block = pair.reclen + 2;
  Progress progress(io.err, io.err_is_terminal, "dbtool rebuild",
                    size_error ? 0 : static_cast<int64_t>(data_bytes) / block);
  DataScan scan = scan_data_records(
      pair.path + ".TXT", pair.reclen, [&](int32_t pos, std::string_view text) {
        const std::string k = pair_key(pair, text);
        const size_t at = keys.size();
        keys.resize(at + keylen, '\0');
        const size_t len = std::min(k.size(), keylen);
        for (size_t i = 0; i < len && k[i] != '\0'; ++i) keys[at + i] = k[i];
        positions.push_back(pos);
        progress.set(pos / block + 1);
      });
  if (!scan.readable) {
    io.err << "dbtool rebuild: cannot read " << pair.path << ".TXT\n";
    return kExitFinding;
  }
  if (!scan.problems.empty()) {
    io.err << "dbtool rebuild: " << pair.label << ".TXT is damaged: " << scan.problems[0]
           << "; nothing rebuilt\n";
    return kExitFinding;
  }
  const size_t count = positions.size();

  // Key order: the first eight key bytes as one number decide most comparisons; equal keys
  // stay in physical order.
  struct Sortable {
    uint64_t prefix;
    uint32_t index;
  };
  std::vector<Sortable> order(count);
  const size_t head = std::min<size_t>(keylen, 8);
  for (size_t r = 0; r < count; ++r) {
    uint64_t p = 0;
    for (size_t i = 0; i < 8; ++i) {
      p = (p << 8) | (i < head ? static_cast<unsigned char>(keys[r * keylen + i]) : 0u);
    }
    order[r] = Sortable{p, static_cast<uint32_t>(r)};
  }
  auto key_at = [&](uint32_t r) { return keys.data() + static_cast<size_t>(r) * keylen; };
  std::sort(order.begin(), order.end(), [&](const Sortable& a, const Sortable& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (keylen > 8) {
      const int c = std::memcmp(key_at(a.index) + 8, key_at(b.index) + 8, keylen - 8);
      if (c != 0) return c < 0;
    }
    return a.index < b.index;
  });

  // Duplicate keys are reported, not dropped: the rebuild is then refused. They are named
  // in physical order of the later record, each with the key's first record.
  std::vector<std::pair<int32_t, int32_t>> duplicates;  // later record, first record
  for (size_t i = 1, first = 0; i < count; ++i) {
    if (order[i].prefix == order[first].prefix &&
        std::memcmp(key_at(order[i].index), key_at(order[first].index), keylen) == 0) {
      duplicates.emplace_back(positions[order[i].index], positions[order[first].index]);
    } else {
      first = i;
    }
  }
  if (!duplicates.empty()) {
    std::sort(duplicates.begin(), duplicates.end());
    for (size_t i = 0; i < duplicates.size() && i < 10; ++i) {
      const auto [later, first] = duplicates[i];
      std::string text(key_at(static_cast<uint32_t>(
                           std::lower_bound(positions.begin(), positions.end(), later) -
                           positions.begin())),
                       keylen);
      text.resize(std::strlen(text.c_str()));
      io.err << "dbtool rebuild: " << pair.label << ": duplicate key '" << text
             << "' in the records at offsets " << first << " and " << later << "\n";
    }
    io.err << "dbtool rebuild: " << duplicates.size()
           << " duplicate key(s); the index is left as it was\n";
    return kExitFinding;
  }
  std::vector<char> sorted_keys(keys.size());
  std::vector<int32_t> sorted_positions(count);
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(sorted_keys.data() + i * keylen, key_at(order[i].index), keylen);
    sorted_positions[i] = positions[order[i].index];
  }
  std::vector<Sortable>().swap(order);
  std::vector<char>().swap(keys);

  const std::string fresh_index = pair.path + ".NSI";
  const std::string index = pair.path + ".ISI";
  ScopedIndex fresh;
  dbs::IxIndex& icb = fresh.index;
  // The finished index carries the name of the file it replaces, as a created one does.
  try {
    dbs::ix_create(icb, fresh_index.c_str(), pair.keylen, 0, index.c_str());
  } catch (const dbs::RestartSignal&) {
    plat::dos_delete(fresh_index);  // its header could not be written
    throw;
  }
  if (!dbs::ix_ok) {
    io.err << "dbtool rebuild: cannot create " << fresh_index << "\n";
    return kExitFinding;
  }
  // A new index that is not complete is never left behind: not beside the old one, and
  // not in its place. The tree is written bottom-up from the sorted keys.
  bool complete = true;
  try {
    complete = dbs::ix_bulk_build(icb, sorted_keys.data(), sorted_positions.data(),
                                  static_cast<int64_t>(count)) != 0;
    dbs::ix_close(icb);
  } catch (const dbs::RestartSignal&) {
    progress.stop();
    try {
      dbs::ix_close(icb);
    } catch (const dbs::RestartSignal&) {
      // The failure being reported is the first one.
    }
    plat::dos_delete(fresh_index);
    throw;
  }
  progress.finish();
  if (!complete) {
    io.err << "dbtool rebuild: the new index refused a key; the index is left as it was\n";
    plat::dos_delete(fresh_index);
    return kExitFinding;
  }

  // On the disk before it takes the old one's place, in one step: a reader finds the old
  // index or the new one.
  int h = plat::dos_open(fresh_index, plat::OpenMode::ReadWrite);
  const bool synced = h >= 0 && plat::dos_sync(h) == 0;
  if (h >= 0) plat::dos_close(h);
  if (!synced || plat::dos_replace(fresh_index, index) != 0) {
    io.err << "dbtool rebuild: cannot replace " << index << ": " << std::strerror(errno)
           << "; the index is left as it was\n";
    plat::dos_delete(fresh_index);
    return kExitFinding;
  }

  if (!pair.is_system) {
    ScopedFile locations;
    if (open_system_file(locations, root, prefix, dbs::kLocationFileCode, error)) {
      store_location_count(locations, prefix, pair.code, static_cast<long>(count));
      dbs::close_indexed(locations);
    }
  }
  io.out << pair.label << ": index rebuilt with " << count << " keys\n";
  return kExitOk;
}

}  // namespace dbtool
