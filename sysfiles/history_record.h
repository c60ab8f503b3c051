// history_record: the stored record of the change-history file "A12B", one record per changed
// field of a Change. The runtime writes it (runtime/change_history.h); dbtool lays the file
// out. Its key is a sequence number taken from the counter "A12B" of the counter file.
//
// Change-history record (195 characters, then CR LF; key = sequence number, 6 characters):
//
//   OFFSET  SIZE  DESCRIPTION
//        0     6  record prefix: the changed record's prefix at the time of the change
//        6     6  sequence number, the key ("%6ld" from the counter)
//       12     6  port ID from the call block, "%-6.6s"
//       18     4  user identification (call block offset 56), "%-4.4s"
//       22     8  time of day "%2d:%02d:%02d" (a leading zero of the hours is a blank)
//       30     6  date YYMMDD from the call block's date parts
//       36    20  data file path from the call block, "%-20.20s"
//       56     8  field name from the history list, "%-8.8s"
//       64     1  command letter ('C')
//       65    30  the record's key text, "%-30.30s"
//       95    50  old value, "%-50.50s"
//      145    50  new value, "%-50.50s"
#pragma once

namespace dbs {

inline constexpr const char* kHistoryFileCode = "A12B";
inline constexpr const char* kHistoryCounter = "A12B";
inline constexpr int kHistoryRecordLength = 195;
inline constexpr int kHistoryKeyLength = 6;

inline constexpr int kHistPrefixOffset = 0, kHistPrefixSize = 6;
inline constexpr int kHistSequenceOffset = 6, kHistSequenceSize = 6;
inline constexpr int kHistPortOffset = 12, kHistPortSize = 6;
inline constexpr int kHistUserOffset = 18, kHistUserSize = 4;
inline constexpr int kHistTimeOffset = 22, kHistTimeSize = 8;
inline constexpr int kHistDateOffset = 30, kHistDateSize = 6;
inline constexpr int kHistDataFileOffset = 36, kHistDataFileSize = 20;
inline constexpr int kHistFieldNameOffset = 56, kHistFieldNameSize = 8;
inline constexpr int kHistCommandOffset = 64, kHistCommandSize = 1;
inline constexpr int kHistKeyOffset = 65, kHistKeySize = 30;
inline constexpr int kHistOldOffset = 95, kHistOldSize = 50;
inline constexpr int kHistNewOffset = 145, kHistNewSize = 50;

}  // namespace dbs
