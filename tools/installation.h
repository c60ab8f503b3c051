// installation: where the files of an installation lie and how dbtool reaches them.
//
// An installation directory DIR holds DIR/SYS (the system files: each a .TXT data file and
// a .ISI index, named file-name prefix + code) and DIR/DATA (the application blocks; their
// A03B records name the directory). dbtool addresses the files by host paths below DIR, so
// it can work on an installation from anywhere; the programs it starts run with DIR as
// their current directory and find the same files through the call block.
//
// Records are moved as whole texts: a RawRecord describes a record of any length up to the
// file manager's limit as consecutive stored fields (each at most 255 characters, the
// widest a FieldList entry can be).
//
// Every IxFile of the tools is a ScopedFile, closed on every way out of a command: the file
// manager keeps a pointer to each registered control block until it is closed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/ixfile.h"
#include "tools/block_layout.h"
#include "sysfiles/named_file.h"

namespace dbtool {

// A file control block that is closed when it goes out of scope, so that no open slot of
// the file manager outlives it (on early returns and on fatal() alike). Converts to the
// IxFile& that the file manager's operations take.
struct ScopedFile {
  dbs::IxFile file;
  ScopedFile() = default;
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ~ScopedFile();
  operator dbs::IxFile&() { return file; }
};

// The same for an index opened directly (the rebuild's new index).
struct ScopedIndex {
  dbs::IxIndex index;
  ScopedIndex() = default;
  ScopedIndex(const ScopedIndex&) = delete;
  ScopedIndex& operator=(const ScopedIndex&) = delete;
  ~ScopedIndex();
};

struct SystemFile {
  const char* code;
  int reclen;
  int keylen;
  int key_offset;  // where the key's text lies in the stored record
};

// The system files (the users file "A21B" among them), in the order check lists them.
extern const SystemFile kSystemFiles[9];
const SystemFile* find_system_file(std::string_view code);

// Upper-cased code cut or blank-padded to 4 characters.
std::string block_code(std::string_view text);

std::string sys_dir(const std::string& root);
std::string data_dir(const std::string& root);
// Host path of a system file without extension: DIR/SYS/<prefix><code>.
std::string system_file_path(const std::string& root, const std::string& prefix,
                             std::string_view code);
// True when DIR/SYS holds the data or index file of any system file.
bool holds_installation(const std::string& root, const std::string& prefix);
// Why `root` cannot be worked on as an installation laid out with `prefix`, in words ("there
// is no directory x", "x is a file, not a directory", "x holds no installation"); empty when
// it holds one.
std::string installation_problem(const std::string& root, const std::string& prefix);

// Makes an empty file pair: a zero-length data file and an index for an empty tree with
// unique keys. False with `error` when a file cannot be created.
bool create_file_pair(const std::string& path, int keylen, std::string& error);

// Registers a file pair by host path (without extension). False with `error` (the path)
// when a file cannot be opened.
bool open_pair(dbs::IxFile& file, const std::string& path, int reclen, int keylen,
               std::string& error);
bool open_system_file(dbs::IxFile& file, const std::string& root, const std::string& prefix,
                      std::string_view code, std::string& error);

// A record text and the FieldList describing it as consecutive stored pieces.
struct RawRecord {
  explicit RawRecord(int reclen);
  std::string text() const;            // the reclen characters last read or set
  void set(std::string_view text);     // blank padded or cut to reclen
  dbs::FieldList fields() const { return descs.data(); }

  int reclen;
  std::vector<char> buffer;            // the pieces, each with its NUL
  std::vector<dbs::FieldDesc> descs;   // ended by a width-0 entry
};

// Stores `record` (reclen characters) under `key` with add_record.
void add_raw(dbs::IxFile& file, RawRecord& rec, std::string_view record, std::string_view key);

// Where an application block's file pair lies, from its A03B record.
struct BlockLocation {
  bool found = false;
  std::string path;     // host path without extension
  std::string dir;      // the directory word of the record
  long count = 0;       // the record count the record carries
};

// Reads the A03B record of prefix + code (the location file must be open).
BlockLocation locate_block(dbs::IxFile& locations, const std::string& root,
                           const std::string& prefix, std::string_view code);
// The A03B record text of prefix + code in directory `dir` with `count` records.
std::string location_record(const std::string& prefix, std::string_view code,
                            std::string_view dir, long count);
// Rewrites the record count of the A03B record of prefix + code (the location file must be
// open); a block without a record is left alone.
void store_location_count(dbs::IxFile& locations, const std::string& prefix,
                          std::string_view code, long count);
// The 7-character A03B key of prefix + code.
std::string location_key(const std::string& prefix, std::string_view code);

// Reads the block's layout from the installation's dictionary.
bool block_layout_of(const std::string& root, const std::string& prefix, std::string_view code,
                     BlockLayout& out, std::string& error);

// Every file pair of the installation: the system files and the blocks A03B names.
struct FilePair {
  std::string label;    // "SYS/A13B", "DATA/CUST"
  std::string code;     // 4-character code
  std::string path;     // host path without extension
  int reclen = 0;
  int keylen = 0;
  int key_offset = 0;   // system files: offset of the key in the record
  bool is_system = false;
  BlockLayout layout;   // application blocks
  long located_count = -1;  // application blocks: the record count of their A03B record
  std::string problem;  // set when the pair cannot even be described
};

std::vector<FilePair> installation_pairs(const std::string& root, const std::string& prefix);
// Describes one pair by code; `problem` says why it cannot be found.
FilePair find_pair(const std::string& root, const std::string& prefix, std::string_view code);


// Lays out an installation in `root` (created when missing): DIR/SYS with every system file
// pair, the message catalogue in A06B, the counter "A12B" in A05B, one A08B record per port
// "01".."NN" with its subsets free, the dictionary's self-description and its screen DICT,
// an empty users file A21B; and an empty DIR/DATA. Refuses (false, `refused` set) a root that
// already holds an installation. File-layer failures end through fatal().
struct InitResult {
  bool refused = false;
  std::string error;
  int messages = 0;
};
InitResult init_installation(const std::string& root, const std::string& prefix, int ports);



// The pair of `code` together with its dictionary layout, for the commands that work field
// by field (load, dump). A system file qualifies when the dictionary describes it with its
// fixed record and key length. False with `error` otherwise.
bool described_pair(const std::string& root, const std::string& prefix, std::string_view code,
                    FilePair& pair, std::string& error);


// The CSV column that carries a record's restriction code (load and dump). Dictionary field
// names have at most 8 characters, so it cannot clash with one.
inline constexpr const char* kRestrictionColumn = "RESTRICTION";



// The live records of a data file read directly, in physical order, for the checks and the
// rebuild: every block must be reclen + 2 bytes ending in CR LF (one Ctrl-Z may follow the
// last block); blank records (byte 0 NUL) are skipped.
struct DataScan {
  bool readable = false;
  std::vector<std::pair<int32_t, std::string>> records;  // position, record text
  std::vector<std::string> problems;                     // damaged blocks, in words
  int64_t size = 0;
};
DataScan scan_data_file(const std::string& path, int reclen);
// The same scan handing each live record to `visit` (its position and text, valid during the
// call) instead of keeping it; `records` of the result stays empty. The file is read in runs
// of whole blocks of about kScanReadBytes.
inline constexpr int64_t kScanReadBytes = 1 << 20;
DataScan scan_data_records(const std::string& path, int reclen,
                           const std::function<void(int32_t, std::string_view)>& visit);

// The key text of a record of the pair (system files by their key offset, blocks by their
// dictionary layout).
std::string pair_key(const FilePair& pair, std::string_view record);

}  // namespace dbtool
