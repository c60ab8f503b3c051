#include "sysfiles/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "sysfiles/call_block.h"
#include "storage/fatal.h"
#include "terminal/field_input.h"
#include "storage/ixfile.h"
#include "terminal/screen.h"

namespace dbs {

namespace {

// The catalogue file opens with R"catalogue( and ends with )catalogue", so including it here
// yields its text; line k of the string is line k of the file.
const char kBuiltinCatalogue[] =
#include "sysfiles/messages.txt"
    ;

constexpr std::string_view kCatalogueOpenLine = "R\"catalogue(";
constexpr std::string_view kCatalogueCloseLine = ")catalogue\"";

bool is_message_code(std::string_view s) {
  if (s.size() != 4) return false;
  if (s[0] != 'A' && s[0] != 'E' && s[0] != 'I' && s[0] != 'S') return false;
  for (int i = 1; i < 4; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

std::string line_error(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

}  // namespace

namespace {

struct MessageState {
  IxFile file;
  char last_reply = 0;
  std::string reply_hint;  // for the next message only
};

MessageState& message_state() {
  static MessageState state;
  return state;
}

// The function-key entries that show_message switches off while it waits.
constexpr int kSilencedKeys[] = {0, 1, 2, 4, 5};

// Switches the silenced entries off and puts them back when the message is done, also when
// the message ends through fatal().
class SilencedFkeys {
 public:
  SilencedFkeys() {
    for (int i = 0; i < 5; ++i) {
      saved_[i] = fkey_table()[kSilencedKeys[i]];
      fkey_table()[kSilencedKeys[i]].kind = FkeyKind::None;
    }
  }
  ~SilencedFkeys() {
    for (int i = 0; i < 5; ++i) fkey_table()[kSilencedKeys[i]] = saved_[i];
  }
  SilencedFkeys(const SilencedFkeys&) = delete;
  SilencedFkeys& operator=(const SilencedFkeys&) = delete;

 private:
  FkeyEntry saved_[5];
};

// Closes the message file when the message is done, also when it ends through fatal().
class MessageFileGuard {
 public:
  explicit MessageFileGuard(IxFile& file) : file_(file) {}
  ~MessageFileGuard() {
    try {
      close_indexed(file_);
    } catch (const RestartSignal&) {
      // A failure to close a file that was only read leaves nothing to repair.
    }
  }
  MessageFileGuard(const MessageFileGuard&) = delete;
  MessageFileGuard& operator=(const MessageFileGuard&) = delete;

 private:
  IxFile& file_;
};

// Field buffers of one message record.
struct MessageFields {
  char prefix[kMsgPrefixSize + 1] = {};
  char code[kMsgCodeSize + 1] = {};
  char length[kMsgLengthSize + 1] = {};
  char counter[kMsgCounterSize + 1] = {};
  char flag[2] = {};
  char text[kMsgTextSize + 1] = {};
  FieldDesc list[7];

  MessageFields()
      : list{{prefix, kMsgPrefixSize, 'I'},  {code, kMsgCodeSize, 'I'},
             {length, kMsgLengthSize, 'I'},  {counter, kMsgCounterSize, 'I'},
             {flag, 1, 'I'},                 {text, kMsgTextSize, 'I'},
             {nullptr, 0, 0}} {}
};

std::string message_file_path() { return cb_system_dir() + cb_prefix() + kMessageFileCode; }

}  // namespace

char show_message(char* code, char* extra) {
  MessageState& ms = message_state();
  SilencedFkeys silenced;

  std::string path = message_file_path();
  if (register_indexed(ms.file, path, kMessageRecordLength, kMessageKeyLength, "TXT", "ISI") !=
      0) {
    // The file manager keeps the path that failed; it is never left without one.
    if (ixfile_state().failed_path.empty()) ixfile_state().failed_path = path;
    fatal(kFatalNotOpened);
  }
  MessageFileGuard guard(ms.file);

  MessageFields rec;
  bool found = read_by_key(ms.file, rec.list, code) == 0;
  if (!found) {
    char requested[kMsgCodeSize + 1];
    std::snprintf(requested, sizeof requested, "%s", code);
    std::string saved_extra = extra;
    std::memcpy(extra, requested, sizeof requested);
    std::memcpy(code, "E999", 5);
    found = read_by_key(ms.file, rec.list, code) == 0;
    if (!found) {
      // No E999 either: the requested code is shown with the fixed text and its own extra.
      std::memcpy(code, requested, sizeof requested);
      std::memcpy(extra, saved_extra.c_str(), saved_extra.size() + 1);
    }
  }

  const char* text = kMessageFallbackText;
  int text_length = static_cast<int>(std::strlen(kMessageFallbackText));
  if (found) {
    if (rec.flag[0] == 'Y') {
      int count = std::atoi(rec.counter);
      if (count < kMsgCounterMax) ++count;
      char counter[16];
      std::snprintf(counter, sizeof counter, "%3d", count);
      std::memcpy(rec.counter, counter, kMsgCounterSize + 1);
      rewrite_current(ms.file, rec.list);
    }
    int end = kMsgTextSize;
    while (end > 0 && (rec.text[end - 1] == ' ' || rec.text[end - 1] == '\0')) --end;
    rec.text[end] = '\0';
    text = rec.text;
    text_length = std::atoi(rec.length);
  }

  // The reply hint goes after the extra text when the whole line still fits between the
  // code and the reply column; otherwise the message is shown without it.
  std::string hint = std::move(ms.reply_hint);
  ms.reply_hint.clear();
  const int plain = text_length + static_cast<int>(std::strlen(extra)) + 1;
  if (!hint.empty()) {
    const int width = plain + 1 + static_cast<int>(hint.size());
    const int hinted_start = 40 - width / 2;
    if (hinted_start < kMsgCodeSize + 2 || hinted_start + width > kMessageReplyCol - 1) hint.clear();
  }
  // Centred on the line as a whole; never so far left that the text covers the code.
  int start = 40 - (plain + (hint.empty() ? 0 : 1 + static_cast<int>(hint.size()))) / 2;
  if (start < kMsgCodeSize + 2) start = kMsgCodeSize + 2;

  screen_control(23, 1, kAttrBright, kOpClearBelow);
  show_text(24, 1, code);
  show_text(24, start, text);
  std::string tail = std::string(" ") + extra;
  if (!hint.empty()) tail += " " + hint;
  show_text(0, 0, tail.c_str());

  char reply[2] = " ";
  field_input(kMessageReplyRow, kMessageReplyCol, reply, kFieldSingle | kFieldUpper);
  ms.last_reply = reply[0] == ' ' ? 0 : reply[0];

  screen_control(24, 1, 0, ms.last_reply == '*' ? 0 : kOpClearLine);
  return ms.last_reply;
}

char show_message(std::string_view code, std::string_view extra) {
  char code_buf[kMsgCodeSize + 1];
  std::snprintf(code_buf, sizeof code_buf, "%.*s", static_cast<int>(code.size()), code.data());
  std::string extra_buf(extra);
  size_t length = extra_buf.size();
  extra_buf.resize(std::max<size_t>(length, kMsgCodeSize) + 1, '\0');
  return show_message(code_buf, extra_buf.data());
}

char show_message(const char* code, const char* extra) {
  return show_message(std::string_view(code == nullptr ? "" : code),
                      std::string_view(extra == nullptr ? "" : extra));
}

char last_message_reply() { return message_state().last_reply; }

void set_message_reply_hint(std::string_view hint) { message_state().reply_hint = hint; }

void messages_reset() { message_state() = MessageState{}; }

void load_message_catalogue(IxFile& file, const std::vector<MessageEntry>& entries) {
  char record[kMessageRecordLength + 1];
  FieldDesc list[2] = {{record, kMessageRecordLength, 'I'}, {nullptr, 0, 0}};
  for (const MessageEntry& entry : entries) {
    bool present = read_by_key(file, list, entry.code.c_str()) == 0;
    std::string image = message_record(entry);
    std::memcpy(record, image.data(), kMessageRecordLength);
    record[kMessageRecordLength] = '\0';
    if (present) {
      rewrite_current(file, list);
    } else {
      add_record(file, list, entry.code.c_str());
    }
  }
}

std::string_view builtin_message_catalogue() { return kBuiltinCatalogue; }

bool parse_message_catalogue(std::string_view text, std::vector<MessageEntry>& out,
                             std::string& error) {
  std::vector<MessageEntry> entries;
  std::set<std::string> seen;
  int line_no = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == kCatalogueOpenLine || line == kCatalogueCloseLine) continue;
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;

    if (line.size() < 8 || line[4] != ' ' || line[6] != ' ') {
      error = line_error(line_no, "expected \"CODE FLAG TEXT\"");
      return false;
    }
    std::string_view code = line.substr(0, 4);
    if (!is_message_code(code)) {
      error = line_error(line_no, "bad message code \"" + std::string(code) + "\"");
      return false;
    }
    char flag = line[5];
    if (flag != 'Y' && flag != 'N') {
      error = line_error(line_no, "count flag must be Y or N");
      return false;
    }
    std::string_view body = line.substr(7);
    if (body.size() > static_cast<size_t>(kMsgTextSize)) {
      error = line_error(line_no, "text longer than " + std::to_string(kMsgTextSize) +
                                      " characters");
      return false;
    }
    for (char c : body) {
      if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) {
        error = line_error(line_no, "control character in the text");
        return false;
      }
    }
    if (!seen.insert(std::string(code)).second) {
      error = line_error(line_no, "message code " + std::string(code) + " given twice");
      return false;
    }
    entries.push_back(MessageEntry{std::string(code), flag, std::string(body), line_no});
  }
  out = std::move(entries);
  return true;
}

std::string message_record(const MessageEntry& entry) {
  char buf[kMessageRecordLength + 1];
  std::snprintf(buf, sizeof buf, "Y%3d  %-4.4s%2d%3d%c%-50.50s", 0, entry.code.c_str(),
                static_cast<int>(entry.text.size()), 0, entry.count_flag,
                entry.text.c_str());
  return std::string(buf, kMessageRecordLength);
}

}  // namespace dbs
