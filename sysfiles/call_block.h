// call_block: the 280-byte parameter record a calling program hands to the program it starts,
// and the copy of it this program owns for the run.
//
// There is one program-wide record, `call_block`. It is all zero after reset_call_block()
// (and at program start), filled once by load_call_block() from the first command-line
// argument, read and changed in place while the program runs, and handed back once at the
// end by hand_back_call_block(). Every field is fixed-width text at a fixed offset:
//
//   OFFSET  LENGTH  CONTENT
//        0     280  the whole record; it travels in and out in one piece
//       36       5  port identifier (string); names spool files, goes into change history
//       43       4  file-name prefix (string) put in front of every file code
//       47       3  system date, month (2 characters and NUL)
//       50       3  system date, day
//       53       3  system date, year
//       56       4  identifier copied into change-history records
//       61      11  user name (string)
//       72       5  user restriction code, decimal text
//       77      10  system directory (string, ending in a backslash when not empty)
//       87       8  block identifier: 7 characters (the first 4 are the data file code), NUL
//      109       7  screen format name (6 characters and NUL); blank = ask the user
//      116      32  title (string)
//      148       5  earliest allowed period (4 characters)
//      169      15  data file path (at most 14 characters)
//      214      36  activity counters: 3 x 3, row by row, each "%3d" in 4 bytes (3 chars, NUL);
//                   row 0 = records added, changed, deleted during the run
//      250      13  status text, exactly 12 characters and NUL
//      277       3  screen attribute, decimal text; nonzero = BIOS attribute for the whole run
//
// Bytes not listed carry nothing for these programs and are handed back as they came.
//
// String fields: a getter returns the text up to the first NUL inside the field (the whole
// field when it has none). A setter clears the field to NULs and copies at most LENGTH-1
// characters, so the field always ends in NUL. Two fields differ: the status text is always
// exactly 12 characters (cut or padded with blanks), and the screen attribute, which ends
// the record, may use all 3 bytes (so "112" fits; shorter texts are NUL-padded).
//
// How the record travels: the first argument is either "*" and two hexadecimal numbers
// "%x-%x" (a descriptor of inherited shared memory and a byte offset in it), or the name of a
// file that holds the 280 bytes. The file is deleted at load and written again at hand-back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dbs {

inline constexpr size_t kCallBlockSize = 280;

inline constexpr size_t kCbPortOffset = 36;
inline constexpr size_t kCbPortLength = 5;
inline constexpr size_t kCbPrefixOffset = 43;
inline constexpr size_t kCbPrefixLength = 4;
inline constexpr size_t kCbMonthOffset = 47;
inline constexpr size_t kCbDayOffset = 50;
inline constexpr size_t kCbYearOffset = 53;
inline constexpr size_t kCbDatePartLength = 3;
inline constexpr size_t kCbHistoryIdOffset = 56;
inline constexpr size_t kCbHistoryIdLength = 4;
inline constexpr size_t kCbUserNameOffset = 61;
inline constexpr size_t kCbUserNameLength = 11;
inline constexpr size_t kCbRestrictionOffset = 72;
inline constexpr size_t kCbRestrictionLength = 5;
inline constexpr size_t kCbSystemDirOffset = 77;
inline constexpr size_t kCbSystemDirLength = 10;
inline constexpr size_t kCbBlockIdOffset = 87;
inline constexpr size_t kCbBlockIdLength = 8;
inline constexpr size_t kCbScreenNameOffset = 109;
inline constexpr size_t kCbScreenNameLength = 7;
inline constexpr size_t kCbTitleOffset = 116;
inline constexpr size_t kCbTitleLength = 32;
inline constexpr size_t kCbPeriodOffset = 148;
inline constexpr size_t kCbPeriodLength = 5;
inline constexpr size_t kCbDataPathOffset = 169;
inline constexpr size_t kCbDataPathLength = 15;
inline constexpr size_t kCbCountersOffset = 214;
inline constexpr size_t kCbCounterRows = 3;
inline constexpr size_t kCbCounterCols = 3;
inline constexpr size_t kCbCounterLength = 4;
inline constexpr size_t kCbStatusOffset = 250;
inline constexpr size_t kCbStatusLength = 13;
inline constexpr size_t kCbStatusTextChars = 12;
inline constexpr size_t kCbAttributeOffset = 277;
inline constexpr size_t kCbAttributeLength = 3;

// Status texts, each exactly 12 characters.
inline constexpr const char* kStatusCallBlock = "CALL BLOCK  ";
inline constexpr const char* kStatusNormalTerm = "NORMAL TERM ";
inline constexpr const char* kStatusNoScreenOk = "NO SCREEN OK";
inline constexpr const char* kStatusFileMissing = "FILE MISSING";
inline constexpr const char* kStatusIoError = "I/O ERROR   ";
inline constexpr const char* kStatusBadLongjmp = "BAD LONGJMP ";

// Row 0 of the activity counters.
inline constexpr int kCounterAdded = 0;
inline constexpr int kCounterChanged = 1;
inline constexpr int kCounterDeleted = 2;

struct CallBlock {
  uint8_t bytes[kCallBlockSize];
};

// Where the record came from, so that it goes back to the same place.
enum class CallBlockSource { None, FarMemory, File };

struct CallBlockOrigin {
  CallBlockSource source = CallBlockSource::None;
  int fd = -1;             // FarMemory: the shared-memory descriptor
  int64_t offset = 0;      // FarMemory: byte offset of the record in it
  std::string path;        // File: host path of the file
};

// The program-wide record and where it came from.
extern CallBlock call_block;
extern CallBlockOrigin call_block_origin;

// All 280 bytes zero, no origin.
void reset_call_block();

// Reads the record named by argv[1], if any. No argument: nothing is read and the record
// stays as it is. "*%x-%x": 280 bytes are copied from that descriptor and offset. Any other
// text: the file is opened read-only, 280 bytes are read, the file is closed and deleted; a
// file that cannot be opened is ignored and the record stays as it is (when the file is
// missing the hand-back creates it; one that exists but cannot be opened, such as a
// directory, is no hand-back target). Returns false, with a message on stderr, when the argument cannot be
// honoured: a malformed "*" address, a far region that cannot be read, or a file shorter
// than 280 bytes (that file is left in place and no hand-back target is remembered). The
// caller then ends with a nonzero exit code. On false the record is unchanged.
bool load_call_block(int argc, const char* const* argv);

enum class HandBack { Done, NoTarget, Failed };

// Writes the 280 bytes back where load_call_block found them: into the far region, or into
// the file created again. NoTarget when the program got no call-block argument (or its
// argument was refused); Failed, with errno set, when the bytes could not be written.
HandBack hand_back_call_block();

// "*%x-%x" for a descriptor and offset, the argument that hands a far region to a child.
std::string far_address_text(int fd, int64_t offset);
// Parses "*%x-%x" (the leading "*" required, nothing after the second number). Returns false
// on any other text, or when the descriptor does not fit an int.
bool parse_far_address(std::string_view text, int& fd, int64_t& offset);

// Field accessors (see the layout above).
std::string cb_port();
void set_cb_port(std::string_view text);
std::string cb_prefix();
void set_cb_prefix(std::string_view text);
std::string cb_month();
void set_cb_month(std::string_view text);
std::string cb_day();
void set_cb_day(std::string_view text);
std::string cb_year();
void set_cb_year(std::string_view text);
std::string cb_history_id();
void set_cb_history_id(std::string_view text);
std::string cb_user_name();
void set_cb_user_name(std::string_view text);
std::string cb_restriction();
void set_cb_restriction(std::string_view text);
std::string cb_system_dir();
void set_cb_system_dir(std::string_view text);
std::string cb_block_id();
void set_cb_block_id(std::string_view text);
std::string cb_screen_name();
void set_cb_screen_name(std::string_view text);
std::string cb_title();
void set_cb_title(std::string_view text);
std::string cb_period();
void set_cb_period(std::string_view text);
std::string cb_data_path();
void set_cb_data_path(std::string_view text);
std::string cb_status();
// Cut or blank-padded to exactly 12 characters, then NUL.
void set_cb_status(std::string_view text);
std::string cb_attribute();
// Up to 3 characters, NUL-padded.
void set_cb_attribute(std::string_view text);

// Decimal fields as numbers: leading blanks, an optional sign and digits; anything else
// (or an empty field) reads as 0.
int cb_restriction_value();
int cb_attribute_value();

// Counters, row 0..2, col 0..2. The text is "%3d"; values outside -99..999 do not fit three
// characters and are held at the nearest bound rather than cut to a wrong number.
// REQUIRES: row < kCbCounterRows, col < kCbCounterCols.
std::string cb_counter_text(int row, int col);
int cb_counter(int row, int col);
void set_cb_counter(int row, int col, int value);

}  // namespace dbs
