// subset_control: the stored record of the subset control file "A08B", one record per port.
// A port's two subset files belong to one command at a time: the availability flag is set to
// `kSubsetsInUse` while a command holds them and back to `kSubsetsFree` at its end. dbtool
// lays out one record per port with its subsets free.
//
// Subset control record (45 characters, then CR LF; key = port ID, 6 characters):
//
//   OFFSET  SIZE  DESCRIPTION
//        0     6  port ID, the key, "%-6.6s"
//        6    34  carried unchanged
//       40     1  availability flag: 'Y' subsets free, 'N' in use by a running command
//       41     4  code of the data file whose records the subsets hold
#pragma once

namespace dbs {

inline constexpr const char* kSubsetControlCode = "A08B";
inline constexpr int kSubsetControlRecordLength = 45;
inline constexpr int kSubsetControlKeyLength = 6;

inline constexpr int kScPortOffset = 0, kScPortSize = 6;
inline constexpr int kScCarriedOffset = 6, kScCarriedSize = 34;
inline constexpr int kScAvailableOffset = 40;
inline constexpr int kScFileCodeOffset = 41, kScFileCodeSize = 4;

inline constexpr char kSubsetsFree = 'Y';
inline constexpr char kSubsetsInUse = 'N';

}  // namespace dbs
