// dbtool rebuild: a file's index made again from its data file. The new index is written
// beside the old one and replaces it only when it is complete, so a refused rebuild leaves
// the old index (or its absence) as it was.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>

#include "storage/btree.h"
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
  DataScan scan = scan_data_file(pair.path + ".TXT", pair.reclen);
  if (!scan.readable) {
    io.err << "dbtool rebuild: cannot read " << pair.path << ".TXT\n";
    return kExitFinding;
  }
  if (!scan.problems.empty()) {
    io.err << "dbtool rebuild: " << pair.label << ".TXT is damaged: " << scan.problems[0]
           << "; nothing rebuilt\n";
    return kExitFinding;
  }

  // Duplicate keys are reported, not dropped: the rebuild is then refused.
  std::map<std::string, int32_t> first_at;
  int duplicates = 0;
  for (const auto& [pos, text] : scan.records) {
    std::string key = pair_key(pair, text);
    auto [it, fresh] = first_at.emplace(key, pos);
    if (!fresh) {
      if (++duplicates <= 10) {
        io.err << "dbtool rebuild: " << pair.label << ": duplicate key '" << key
               << "' in the records at offsets " << it->second << " and " << pos << "\n";
      }
    }
  }
  if (duplicates > 0) {
    io.err << "dbtool rebuild: " << duplicates
           << " duplicate key(s); the index is left as it was\n";
    return kExitFinding;
  }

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
  // not in its place.
  std::vector<char> key(static_cast<size_t>(pair.keylen) + 1);
  bool complete = true;
  Progress progress(io.err, io.err_is_terminal, "dbtool rebuild",
                    static_cast<int64_t>(scan.records.size()));
  try {
    for (const auto& [pos, text] : scan.records) {
      std::string k = pair_key(pair, text);
      std::copy(k.begin(), k.end(), key.begin());
      key[k.size()] = '\0';
      dbs::ix_insert(icb, pos, key.data());
      complete = complete && dbs::ix_ok;
      progress.step();
    }
    progress.finish();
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
      store_location_count(locations, prefix, pair.code, static_cast<long>(scan.records.size()));
      dbs::close_indexed(locations);
    }
  }
  io.out << pair.label << ": index rebuilt with " << scan.records.size() << " keys\n";
  return kExitOk;
}

}  // namespace dbtool
