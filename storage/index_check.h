// index_check: verifies an index file completely and lists its entries, reading the file
// directly (not through the node cache) and never ending in fatal, whatever the bytes.
//
// Checked: the header (file at least one block long and a whole number of blocks, duplicates
// flag 0 or 1, key length 1..49 and equal to the stated one, root 0 or a node block inside
// the file, ';' at offset 48, no change record pending at offset 62; the change counter at
// 58 may hold anything), and every node reachable from the root: count 1..16, at least 8
// entries below the root, children either all 0 (leaf) or all node blocks inside the file,
// all leaves at one depth, no node reached twice, at most kIxPathCapacity levels, and the
// entries strictly ascending in (key, record position) order across the whole tree, the
// position counting only when duplicates are allowed.
//
// The file is read as it is on disk: changes still in the node cache of an open index are
// not seen, so the index is closed (or not open) when it is checked.
//
// Used by tests after operations on an index, and by the data-file checks of the tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dbs {

struct IndexEntry {
  std::string key;  // the stored key bytes up to keylen, cut at the first NUL
  int32_t recpos = 0;
};

struct IndexCheck {
  bool ok = false;           // no problem found
  bool readable = false;     // the file could be opened and its header read
  int dup_flag = 0;
  int key_length = 0;
  int32_t root = 0;
  int64_t file_size = 0;
  int64_t blocks = 0;        // whole blocks in the file, the header included
  int depth = 0;             // levels of the tree; 0 = empty
  int64_t nodes = 0;         // reachable nodes
  int64_t entry_count = 0;   // entries in reachable nodes
  std::vector<std::string> findings;  // the first problems found, in words
  int64_t more_findings = 0;          // problems beyond those listed
  std::vector<IndexEntry> entries;    // every entry in order, when listing was asked for
};

inline constexpr int kIndexCheckMaxFindings = 20;

// Checks the index file at DOS path `path`. keylen 0 takes the key length from the header;
// otherwise a header with another key length is a finding (and the file is read with the
// header's length when that is valid). With list_entries, fills result.entries in order.
IndexCheck check_index_file(const char* path, int keylen, bool list_entries);

// The findings as text: a summary line, then one line per finding. True when sound.
bool check_index(const char* path, int keylen, std::string& report);

// Every (key, position) entry in tree order into `entries`; `report` as check_index. True when
// the index is sound (the entries are then complete and ordered).
bool list_index(const char* path, int keylen, std::vector<IndexEntry>& entries,
                std::string& report);

// The text form of a result, as check_index writes it.
std::string index_check_report(const char* path, const IndexCheck& result);

}  // namespace dbs
