/*
 * Formats and stores the log records of changed fields around one shared state, which holds the
 * file, its open flag and the time stamp. history_begin stamps the state, history_add opens the
 * file on first use, draws a sequence number and stores the record, and history_end closes the
 * file. The stamp has to be taken first, because history_record copies it from the state and would
 * otherwise use a blank or earlier one.
 */
#include "runtime/change_history.h"

#include <cstdio>
#include <cstring>

#include "sysfiles/call_block.h"
#include "platform/clock.h"
#include "sysfiles/named_file.h"

namespace dbrun {

namespace {

// Left-aligned, blank-padded or cut to `width`.
std::string fixed(const std::string& text, int width) {
  std::string out = text.substr(0, static_cast<size_t>(width));
  out.resize(static_cast<size_t>(width), ' ');
  return out;
}

}  // namespace

ChangeHistoryState& change_history_state() {
  static ChangeHistoryState state;
  return state;
}

void change_history_reset() {
  ChangeHistoryState& s = change_history_state();
  s.open = false;
  s.time.clear();
  s.date.clear();
  s.file = dbs::IxFile{};
}

void history_begin() {
  ChangeHistoryState& s = change_history_state();
  plat::DosDateTime now = plat::clock_now();
  char text[16];
  // The remainders hold each part to two digits, so the text always fits; 9:05:07 becomes "
  // 9:05:07" with a leading blank.
  std::snprintf(text, sizeof text, "%2d:%02d:%02d", now.hour % 100, now.minute % 100,
                now.second % 100);
  s.time = text;
  s.date = fixed(dbs::cb_year(), 2) + fixed(dbs::cb_month(), 2) + fixed(dbs::cb_day(), 2);
}

// Every part goes through fixed, so a long value loses its tail instead of shifting the parts
// behind it.
std::string history_record(const HistoryEntry& entry, const std::string& sequence) {
  const ChangeHistoryState& s = change_history_state();
  std::string rec;
  rec.reserve(dbs::kHistoryRecordLength);
  rec += fixed(entry.prefix, dbs::kHistPrefixSize);
  rec += fixed(sequence, dbs::kHistSequenceSize);
  rec += fixed(dbs::cb_port(), dbs::kHistPortSize);
  rec += fixed(dbs::cb_history_id(), dbs::kHistUserSize);
  rec += fixed(s.time, dbs::kHistTimeSize);
  rec += fixed(s.date, dbs::kHistDateSize);
  rec += fixed(dbs::cb_data_path(), dbs::kHistDataFileSize);
  rec += fixed(entry.field_name, dbs::kHistFieldNameSize);
  rec += fixed(std::string(1, entry.command), dbs::kHistCommandSize);
  rec += fixed(entry.key, dbs::kHistKeySize);
  rec += fixed(entry.old_value, dbs::kHistOldSize);
  rec += fixed(entry.new_value, dbs::kHistNewSize);
  return rec;
}

bool history_add(const HistoryEntry& entry) {
  ChangeHistoryState& s = change_history_state();
  if (!s.open) {
    dbs::open_named_file(dbs::kHistoryFileCode, s.file, dbs::kHistoryRecordLength,
                         dbs::kHistoryKeyLength, "TXT", "ISI");
    s.open = true;
  }
  // A failure here leaves the file open, so history_end is still needed after a false return.
  char sequence[8] = {};
  if (dbs::next_counter(dbs::kHistoryCounter, sequence) != 0) return false;

  // The record goes out as one stored field of its whole length.
  std::string rec = history_record(entry, sequence);
  char buffer[dbs::kHistoryRecordLength + 1];
  std::memcpy(buffer, rec.data(), dbs::kHistoryRecordLength);
  buffer[dbs::kHistoryRecordLength] = '\0';
  // The length is stored in a uint8_t, so the record length must stay within 255.
  const dbs::FieldDesc fields[] = {{buffer, static_cast<uint8_t>(dbs::kHistoryRecordLength), 'I'},
                                   {nullptr, 0, ' '}};
  // The key is cut from the finished record, so it cannot differ from the sequence stored there.
  const std::string key = rec.substr(dbs::kHistSequenceOffset, dbs::kHistSequenceSize);
  dbs::add_record(s.file, fields, key.c_str());
  return true;
}

void history_end() {
  ChangeHistoryState& s = change_history_state();
  if (!s.open) return;
  dbs::close_indexed(s.file);
  s.open = false;
}

}  // namespace dbrun
