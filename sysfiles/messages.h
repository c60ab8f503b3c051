// messages: the system message file A06B, showing a message on row 24, and the catalogue of
// message texts that installations load into A06B.
//
// The programs carry no message texts. A message is named by a four-character code (a letter
// A, E, I or S and three digits); its text lives in the message file, an indexed file pair of
// the system directory keyed by the code. show_message() opens the file for each message and
// closes it afterwards, so it holds no file handle between messages.
//
// Message record (66 characters, then CR LF as every data record):
//
//   OFFSET  SIZE  DESCRIPTION
//        0     6  record prefix; byte 0 is the hold flag ("Y  0  " when written new)
//        6     4  message code, the key ("E999")
//       10     2  length of the text, decimal ("%2d"); used to centre the message
//       12     3  usage counter, "%3d"
//       15     1  Y when the usage counter is maintained
//       16    50  message text, blank-padded
//
// The catalogue (sysfiles/messages.txt, compiled into the library) is a text file with one
// "CODE FLAG TEXT" line per message; its header describes the format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbs {

struct IxFile;

inline constexpr const char* kMessageFileCode = "A06B";
inline constexpr int kMessageRecordLength = 66;
inline constexpr int kMessageKeyLength = 4;

inline constexpr int kMsgPrefixOffset = 0;
inline constexpr int kMsgPrefixSize = 6;
inline constexpr int kMsgCodeOffset = 6;
inline constexpr int kMsgCodeSize = 4;
inline constexpr int kMsgLengthOffset = 10;
inline constexpr int kMsgLengthSize = 2;
inline constexpr int kMsgCounterOffset = 12;
inline constexpr int kMsgCounterSize = 3;
inline constexpr int kMsgCountFlagOffset = 15;
inline constexpr int kMsgTextOffset = 16;
inline constexpr int kMsgTextSize = 50;

// The usage counter stops here: it is three characters wide.
inline constexpr int kMsgCounterMax = 999;

// Shown when neither the requested code nor E999 is in the message file.
inline constexpr const char* kMessageFallbackText = "Message text not available:";

// Row and column of the reply to a message.
inline constexpr int kMessageReplyRow = 24;
inline constexpr int kMessageReplyCol = 75;

// Shows message `code` on row 24 with `extra` after it, waits for the user's reply and
// clears the line again, unless the reply is "*", which leaves the message standing.
// While the reply is read, function-key entries 0, F1, F2, F4 and F5 are ignored.
// A code not in the file is shown as E999 with the requested code as extra text: `code`
// then holds "E999" and `extra` the requested code. A count flag Y raises the stored usage
// counter by one (it stays at 999 once there).
// Returns the reply: the character typed, or 0 when the user typed ENTER alone.
// Ends the program through fatal(kFatalNotOpened) when the message file cannot be opened; the path tried
// is kept by the file manager for the fatal-error report.
// REQUIRES: code holds 4 characters and has room for 5; extra is NUL-terminated with room
// for at least 5 characters.
char show_message(char* code, char* extra);
// The same for callers that do not need the rewritten buffers.
char show_message(const char* code, const char* extra);
char show_message(std::string_view code, std::string_view extra = {});

// The reply to the message shown last (0 for ENTER alone, or before any message).
char last_message_reply();

// A short text that the next show_message shows after its extra text, saying what a reply
// does ("(Y = accept anyway)"); left out when the line would not fit between the code and
// the reply column. It applies to that one message only.
void set_message_reply_hint(std::string_view hint);

// One message of the catalogue.
struct MessageEntry {
  std::string code;       // 4 characters
  char count_flag = 'N';  // 'Y' or 'N'
  std::string text;       // 1 to 50 characters, no trailing blanks
  int line = 0;           // line of the catalogue it came from
};

// The catalogue compiled into the library (the text of sysfiles/messages.txt).
std::string_view builtin_message_catalogue();

// Parses catalogue text. On success fills `out` in file order and returns true. A malformed
// line or a code given twice fails with `error` naming the line ("line 12: ...").
bool parse_message_catalogue(std::string_view text, std::vector<MessageEntry>& out,
                             std::string& error);

// The 66-character message record of an entry (usage counter 0), without CR LF.
std::string message_record(const MessageEntry& entry);

// Stores the entries in the message file `file`, which the caller has registered (record
// length 66, key length 4): a code already present is rewritten, the others are added.
// Failures of the file layer end through fatal() as the file manager says.
void load_message_catalogue(IxFile& file, const std::vector<MessageEntry>& entries);

// Resets the message display state (last reply, the message file's control block).
void messages_reset();

}  // namespace dbs
