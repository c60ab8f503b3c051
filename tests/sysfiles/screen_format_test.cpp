// The screen format store: whole screens written and read back through the file manager.
#include "sysfiles/screen_format.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "storage/btree.h"
#include "sysfiles/call_block.h"
#include "storage/ixfile.h"
#include "tests/support/store_fixture.h"
#include "platform/dosfile.h"

namespace dbs {
namespace {

// Base of the store tests in both halves. The file comes from EmptyStoreTest, set up with the
// record and key lengths of the screen format, and stored gives a screen read back as one short
// line of text, which makes the order and kinds of its items easy to compare.
class ScreenFormatStore : public EmptyStoreTest {
 protected:
  ScreenFormatStore()
      : EmptyStoreTest("A19B", kScreenFormatRecordLength, kScreenFormatKeyLength) {}

  // Sequence numbers and kinds of the stored screen, e.g. "1C 5P 10V".
  std::string stored(const char* block, const char* name) {
    ScreenFormat got;
    // Every result other than kFound becomes "none", so a missing screen and a first record that
    // is not a header look alike here; tests that must tell them apart call read_screen_format
    // themselves.
    if (read_screen_format(file_, block, name, got) != ScreenReadResult::kFound) return "none";
    std::string s = std::to_string(sf_number(got.header.sequence)) + got.header.kind;
    for (const auto& item : got.items) {
      s += " " + std::to_string(sf_number(item.sequence)) + item.kind;
    }
    return s;
  }

  // ASSERT_TRUE returns from this helper only. After a refusal the test counts as failed, but its
  // body runs on.
  void write(const ScreenFormat& s) {
    std::string error;
    ASSERT_TRUE(write_screen_format(file_, s, error)) << error;
  }
};

// A valid screen with a free prompt (5), two fields (10 and 15, the second with its own prompt
// text) and a special (120). Other tests change or erase items by index, so the order matters:
// index 1 is field 10 and index 3 the special.
ScreenFormat sample(const char* block, const char* name) {
  ScreenFormat s;
  s.header = make_screen_header(block, name, "PW");
  s.items.push_back(make_prompt_item(block, name, 5, 3, 30, "TITLE"));
  // After the kind come the field's row and column, the field number, then the prompt's row and
  // column. This one is stored as " 7 28 7  5  1".
  s.items.push_back(make_field_item(block, name, 10, 'V', 7, 28, 1, 7, 5));
  s.items.push_back(make_field_item(block, name, 15, 'I', 8, 28, 2, 8, 5, "Override"));
  s.items.push_back(make_special_item(block, name, 120, 5, kSfSpecialDoubleLine));
  return s;
}

TEST_F(ScreenFormatStore, WritesTheStoredFormAndReadsOneScreenInKeyOrder) {
  // Neighbours in key order on both sides must not be read with the screen.
  write(sample("CUST", "ALPHA"));
  write(sample("CUST", "MAIN"));
  write(sample("CUSU", "MAIN"));
  EXPECT_EQ(stored("CUST", "MAIN"), "1C 5P 10V 15I 120S");

  ScreenFormat got;
  ASSERT_EQ(read_screen_format(file_, "CUST", "MAIN", got), ScreenReadResult::kFound);
  EXPECT_EQ(std::string(got.header.password), "PW    ");
  EXPECT_EQ(std::string(got.header.allowed), "YYYYYYYYYYY");
  EXPECT_EQ(got.header.new_restrict[0], 'Y');
  EXPECT_EQ(got.header.restricted[0], 'N');
  // The key is the block in four columns, the name in six and the sequence in three, 13 characters
  // in all.
  EXPECT_EQ(std::string(got.items[0].key), "CUSTMAIN    5");

  // The stored records, byte for byte: blank-filled numbers, unused fields blank.
  std::string bytes = data_bytes();
  // A record is 75 characters and is followed by CR and LF, so each takes 77 bytes.
  const size_t block = kScreenFormatRecordLength + 2;
  ASSERT_EQ(bytes.size(), 15 * block);
  // Records lie in the order they were added, five to a screen. MAIN was written second and so
  // starts at record 5, byte 385.
  const std::string main = bytes.substr(5 * block, 5 * block);
  // Six characters of prefix, the 13 of the key and the kind make 20. A header then holds the
  // password in six columns, eleven Y for allowed, the Y of new_restrict and the N of restricted;
  // 36 blanks fill it up to 75.
  EXPECT_EQ(main.substr(0, block),
            "Y  0  CUSTMAIN    1CPW    YYYYYYYYYYYYN" + std::string(36, ' ') + "\r\n");
  // A prompt leaves offsets 20 to 44 blank. From 45 on come its row in two columns, its column in
  // three, three blanks where a field has its number, and the text in 22.
  EXPECT_EQ(main.substr(block, block),
            "Y  0  CUSTMAIN    5P" + std::string(25, ' ') + " 3 30   TITLE" +
                std::string(17, ' ') + "\r\n");
  EXPECT_EQ(main.substr(3 * block, block),
            "Y  0  CUSTMAIN   15I" + std::string(20, ' ') + " 8 28 8  5  2Override" +
                std::string(14, ' ') + "\r\n");
  EXPECT_EQ(main.substr(4 * block, 20), "Y  0  CUSTMAIN  120S");
  // A special uses the prompt's row and column and keeps its type where a field has its number:
  // row 5, column 1, type 2.
  EXPECT_EQ(main.substr(4 * block + 45, 8), " 5  1  2");
}

TEST_F(ScreenFormatStore, ASecondWriteLeavesExactlyTheNewItems) {
  write(sample("CUST", "MAIN"));

  // Item 10 is replaced by a free prompt under the same number, 15 is gone, 20 is new.
  ScreenFormat s = sample("CUST", "MAIN");
  s.items[1] = make_prompt_item("CUST", "MAIN", 10, 9, 5, "NEW PROMPT");
  s.items.erase(s.items.begin() + 2);
  // Item 20 is put behind item 120, so the items are handed over out of key order; the read below
  // still returns 20 before 120.
  s.items.push_back(make_field_item("CUST", "MAIN", 20, 'V', 9, 28, 3, 0, 0));
  write(s);
  EXPECT_EQ(stored("CUST", "MAIN"), "1C 5P 10P 20V 120S");

  ScreenFormat got;
  ASSERT_EQ(read_screen_format(file_, "CUST", "MAIN", got), ScreenReadResult::kFound);
  EXPECT_EQ(std::string(got.items[1].text).substr(0, 10), "NEW PROMPT");
  // Rewritten records stay where they were: only item 20 was appended.
  EXPECT_EQ(data_bytes().size(), 6u * (kScreenFormatRecordLength + 2));
}

// Records filled by hand rather than by the builders: a zero-filled or left-aligned
// sequence number was stored as given while its key said "  5", and fields of another kind
// were stored with the item.
TEST_F(ScreenFormatStore, HandFilledRecordsAreStoredBlankFilledWithUnusedFieldsBlank) {
  ScreenFormat s;
  s.header = make_screen_header("CUST", "HAND", "");
  // A header has no field row, so this "12" must come out as blanks.
  sf_set_text(s.header.field_row, kSfFieldRowWidth, "12");
  ScreenFormatRecord prompt = make_prompt_item("CUST", "HAND", 5, 3, 30, "TITLE");
  sf_set_text(prompt.sequence, kSfSequenceWidth, "005");
  sf_set_text(prompt.prompt_row, kSfPromptRowWidth, "03");
  // A prompt has neither a field number nor a password; both values must be dropped when the
  // record is stored.
  sf_set_text(prompt.field_number, kSfFieldNumberWidth, "  7");
  sf_set_text(prompt.password, kSfPasswordWidth, "PW");
  ScreenFormatRecord field = make_field_item("CUST", "HAND", 10, 'V', 7, 28, 1, 7, 5);
  // The left-aligned "10 " must be stored as " 10", and the column "028" below as " 28".
  sf_set_text(field.sequence, kSfSequenceWidth, "10 ");
  sf_set_text(field.field_col, kSfFieldColWidth, "028");
  s.items = {prompt, field};
  write(s);
  EXPECT_EQ(stored("CUST", "HAND"), "1C 5P 10V");

  std::string bytes = data_bytes();
  const size_t block = kScreenFormatRecordLength + 2;
  ASSERT_EQ(bytes.size(), 3 * block);
  EXPECT_EQ(bytes.substr(0, block),
            "Y  0  CUSTHAND    1C      YYYYYYYYYYYYN" + std::string(36, ' ') + "\r\n");
  EXPECT_EQ(bytes.substr(block, block),
            "Y  0  CUSTHAND    5P" + std::string(25, ' ') + " 3 30   TITLE" +
                std::string(17, ' ') + "\r\n");
  // The first 53 characters end with the field number; the text columns behind them are not
  // compared.
  EXPECT_EQ(bytes.substr(2 * block, 53),
            "Y  0  CUSTHAND   10V" + std::string(20, ' ') + " 7 28 7  5  1");
}

TEST_F(ScreenFormatStore, MissingHeaderAndRecordsThatAreNotHeaders) {
  ScreenFormat got;
  // No record at all gives kMissing. That differs from kNotHeader below, where a record with
  // sequence 1 exists but its kind is not 'C'.
  EXPECT_EQ(read_screen_format(file_, "CUST", "MAIN", got), ScreenReadResult::kMissing);

  ScreenFormat only_header;
  only_header.header = make_screen_header("CUST", "BARE", "");
  write(only_header);
  EXPECT_EQ(stored("CUST", "BARE"), "1C");

  ScreenFormatRecord odd = make_prompt_item("CUST", "ODD", 1, 3, 3, "not a header");
  FieldDesc fields[kSfFieldListSize];
  screen_format_fields(odd, fields);
  // add_record stores the record directly, without the checks of write_screen_format, which
  // refuses an item with sequence 1.
  add_record(file_, fields, odd.key);
  EXPECT_EQ(read_screen_format(file_, "CUST", "ODD", got), ScreenReadResult::kNotHeader);

  // Writing a screen under that name used to overwrite the record as a header and could add
  // items whose keys were already taken (a fatal duplicate key).
  ScreenFormatRecord taken = make_prompt_item("CUST", "ODD", 5, 4, 3, "taken");
  screen_format_fields(taken, fields);
  add_record(file_, fields, taken.key);
  std::string error;
  // The sample has an item 5 too, the number just taken, so the write must be refused before it
  // gets as far as adding items.
  EXPECT_FALSE(write_screen_format(file_, sample("CUST", "ODD"), error));
  EXPECT_NE(error.find("not a header"), std::string::npos) << error;
  EXPECT_EQ(read_screen_format(file_, "CUST", "ODD", got), ScreenReadResult::kNotHeader);
}

TEST_F(ScreenFormatStore, RefusesFormatsThatBreakTheStoreRulesAndWritesNothing) {
  // Each case starts from its own copy of the valid sample, so the one change made to it is the
  // only reason for a refusal.
  auto with = [](auto change) {
    ScreenFormat s = sample("CUST", "MAIN");
    change(s);
    return s;
  };
  struct Case {
    const char* what;
    ScreenFormat format;
  } cases[] = {
      {"header kind", with([](ScreenFormat& s) { s.header.kind[0] = 'P'; })},
      {"sequence 1 item",
       with([](ScreenFormat& s) { s.items[0] = make_prompt_item("CUST", "MAIN", 1, 3, 3, "x"); })},
      {"sequence above 999", with([](ScreenFormat& s) {
         // The sequence has three columns in the key, so 1000 would not fit.
         s.items[0] = make_prompt_item("CUST", "MAIN", 1000, 3, 3, "x");
       })},
      {"sequence twice",
       with([](ScreenFormat& s) { s.items[1] = make_prompt_item("CUST", "MAIN", 5, 4, 3, "x"); })},
      {"unknown kind", with([](ScreenFormat& s) { s.items[0].kind[0] = 'X'; })},
      {"other screen",
       with([](ScreenFormat& s) { s.items[0] = make_prompt_item("CUST", "OTHER", 5, 3, 3, "x"); })},
      {"row below the item area",
       with([](ScreenFormat& s) { s.items[0] = make_prompt_item("CUST", "MAIN", 5, 23, 3, "x"); })},
      {"field number 999", with([](ScreenFormat& s) {
         // The number 999 would fit its three columns but is refused all the same.
         s.items[1] = make_field_item("CUST", "MAIN", 10, 'V', 7, 28, 999, 7, 5);
       })},
      {"special type 0",
       with([](ScreenFormat& s) { s.items[3] = make_special_item("CUST", "MAIN", 120, 5, 0); })},
      {"column 81", with([](ScreenFormat& s) {
         s.items[1] = make_field_item("CUST", "MAIN", 10, 'V', 7, 81, 1, 7, 5);
       })},
      {"field row not a number", with([](ScreenFormat& s) { sf_set_text(s.items[1].field_row, 2, "x7"); })},
      {"too many entries", with([](ScreenFormat& s) {
         // 38 fields with prompts are 76 display entries, one more than a screen holds.
         s.items.clear();
         // Sequences 5 to 190 and field numbers 1 to 38 are all in range, which leaves the count
         // of entries as the thing refused.
         for (int k = 1; k <= 38; ++k) {
           s.items.push_back(make_field_item("CUST", "MAIN", 5 * k, 'V', 3, 40, k, 3, 2));
         }
       })},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(write_screen_format(file_, c.format, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // All cases share one store, so a record written before any of the refusals would show here. The
  // checks have to be finished before the first write.
  EXPECT_EQ(data_bytes().size(), 0u);
}

// ---- the designer's save ----

ScreenSaveItem live(const ScreenFormatRecord& rec) { return ScreenSaveItem{rec, true}; }
// An item deleted in the designer is still passed to the save, with its flag false, so that a
// stored record of it can be removed.
ScreenSaveItem gone(const ScreenFormatRecord& rec) { return ScreenSaveItem{rec, false}; }

// Tests of save_screen_items, which takes the designer's item table. Its result holds one flag per
// item, in the same order; in the tests below it is true for an item that is no longer in the
// store after the save.
class ScreenSaveStore : public ScreenFormatStore {
 protected:
  // The data records of the file, one string of 75 characters each (blank records skipped).
  std::vector<std::string> records() {
    std::string bytes = data_bytes();
    std::vector<std::string> out;
    const size_t block = kScreenFormatRecordLength + 2;
    for (size_t at = 0; at + block <= bytes.size(); at += block) {
      if (bytes[at] != '\0') out.push_back(bytes.substr(at, kScreenFormatRecordLength));
    }
    // The file is registered again after data_bytes, so a test can go on reading and saving
    // through file_ once it has looked at the records.
    register_indexed(file_, base_, kScreenFormatRecordLength, kScreenFormatKeyLength, "TXT",
                     "ISI");
    return out;
  }
  std::vector<bool> save(const ScreenSave& s, const std::vector<ScreenSaveItem>& items) {
    return save_screen_items(file_, s, items);
  }
};

ScreenSave new_screen(const char* name, const char* password = "PW") {
  ScreenSave s;
  s.block_id = "CUST";
  s.name = name;
  s.password = password;
  s.new_format = true;
  return s;
}

// The highest sequence number the screen has in the store goes along with the save. No password is
// set, because saving a screen that exists leaves its header as it is.
ScreenSave stored_screen(const char* name, int highest) {
  ScreenSave s;
  s.block_id = "CUST";
  s.name = name;
  s.highest_stored = highest;
  return s;
}

TEST_F(ScreenSaveStore, ANewScreenWithoutItemsIsItsHeaderAlone) {
  EXPECT_TRUE(save(new_screen("BARE", ""), {}).empty());
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0], "Y  0  CUSTBARE    1C      YYYYYYYYYYYYN" + std::string(36, ' '));
  ScreenFormat got;
  ASSERT_EQ(read_screen_format(file_, "CUST", "BARE", got), ScreenReadResult::kFound);
  EXPECT_TRUE(got.items.empty());
}

TEST_F(ScreenSaveStore, NewItemsAreStoredBlankFilledWithAutomaticPromptsBlank) {
  std::vector<bool> removed =
      save(new_screen("MAIN"), {live(make_field_item("CUST", "MAIN", 5, 'V', 4, 65, 1, 4, 41)),
                                live(make_prompt_item("CUST", "MAIN", 10, 3, 30, "TITLE")),
                                live(make_special_item("CUST", "MAIN", 15, 18, 1))});
  EXPECT_EQ(removed, std::vector<bool>({false, false, false}));
  std::vector<std::string> r = records();
  // The header comes first, then the three items.
  ASSERT_EQ(r.size(), 4u);
  // Sequence 5 is two blanks and the digit, never "005"; the automatic prompt has no text.
  EXPECT_EQ(r[1], "Y  0  CUSTMAIN    5V" + std::string(20, ' ') + " 4 65 4 41  1" +
                      std::string(22, ' '));
  EXPECT_EQ(r[2], "Y  0  CUSTMAIN   10P" + std::string(25, ' ') + " 3 30   TITLE" +
                      std::string(17, ' '));
  EXPECT_EQ(r[3], "Y  0  CUSTMAIN   15S" + std::string(25, ' ') + "18  1  1" +
                      std::string(22, ' '));
}

TEST_F(ScreenSaveStore, AStoredItemDeletedAndItsNumberTakenByANewPromptLeavesOneRecord) {
  save(new_screen("MAIN"), {live(make_field_item("CUST", "MAIN", 5, 'V', 4, 65, 1, 4, 41)),
                            live(make_field_item("CUST", "MAIN", 10, 'V', 5, 65, 2, 5, 41))});
  // The table: field 5 deleted (its prompt entry too), a free prompt in its slot with its
  // number, field 10 moved below row 22, and a new special that never reached the store.
  ScreenFormatRecord moved = make_field_item("CUST", "MAIN", 10, 'V', 23, 65, 2, 5, 41);
  // Number 5 occurs twice, first as the live prompt and then as the deleted field. Handling the
  // deletion must not take away the record that now belongs to the prompt.
  std::vector<bool> removed = save(
      stored_screen("MAIN", 10),
      {live(make_prompt_item("CUST", "MAIN", 5, 7, 2, "NEW PROMPT")),
       gone(make_field_item("CUST", "MAIN", 5, 'V', 4, 65, 1, 4, 41)), live(moved),
       gone(make_special_item("CUST", "MAIN", 15, 9, 1))});
  // Only the new prompt stays. Field 10 is live in the table but counts as removed because of its
  // row, and special 15 lies above the highest stored number, so there is no record to delete.
  EXPECT_EQ(removed, std::vector<bool>({false, true, true, true}));
  std::vector<std::string> r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].substr(16, 4), "  1C");
  EXPECT_EQ(r[1], "Y  0  CUSTMAIN    5P" + std::string(25, ' ') + " 7  2   NEW PROMPT" +
                      std::string(12, ' '));
}

TEST_F(ScreenSaveStore, ARewriteKeepsThePrefixAndTheHeaderAndRefillsEveryItemField) {
  save(new_screen("MAIN"),
       {live(make_field_item("CUST", "MAIN", 5, 'V', 4, 65, 1, 4, 41, "Override"))});
  // Another program left a restriction code in the prefix: a rewrite keeps it.
  std::string bytes = data_bytes();
  const size_t block = kScreenFormatRecordLength + 2;
  // Offset 1 of the second record, the one after the header. Three characters replace three,
  // turning "Y  0  " into "Y  7  ", so no record moves and the index still fits.
  bytes.replace(block + 1, 3, "  7");
  std::ofstream(base_ + ".TXT", std::ios::binary | std::ios::trunc) << bytes;
  register_indexed(file_, base_, kScreenFormatRecordLength, kScreenFormatKeyLength, "TXT",
                   "ISI");
  // The field becomes display only with an automatic prompt at another place.
  save(stored_screen("MAIN", 5), {live(make_field_item("CUST", "MAIN", 5, 'I', 6, 25, 1, 6, 2))});
  std::vector<std::string> r = records();
  ASSERT_EQ(r.size(), 2u);
  // This save was given no password, yet "PW" is still in the header.
  EXPECT_EQ(r[0], "Y  0  CUSTMAIN    1CPW    YYYYYYYYYYYYN" + std::string(36, ' '));
  EXPECT_EQ(r[1], "Y  7  CUSTMAIN    5I" + std::string(20, ' ') + " 6 25 6  2  1" +
                      std::string(22, ' '));
}

TEST_F(ScreenSaveStore, SavingUnderANewNameLeavesTheOldScreenAsItWas) {
  save(new_screen("OLD", "SECRET"),
       {live(make_prompt_item("CUST", "OLD", 5, 3, 30, "TITLE")),
        live(make_field_item("CUST", "OLD", 10, 'V', 4, 65, 1, 4, 41))});
  // Kept to compare the old screen's three records byte for byte after the save under the new
  // name.
  const std::vector<std::string> before = records();

  // The loaded screen saved as NEW: header with the old password, every live item added.
  ScreenSave as_new = new_screen("NEW", "SECRET");
  std::vector<bool> removed =
      save(as_new, {live(make_prompt_item("CUST", "NEW", 5, 3, 30, "TITLE")),
                    gone(make_special_item("CUST", "NEW", 7, 9, 1)),
                    live(make_field_item("CUST", "NEW", 10, 'V', 4, 65, 1, 4, 41))});
  EXPECT_EQ(removed, std::vector<bool>({false, true, false}));
  std::vector<std::string> r = records();
  // Three records of OLD, then the header and the two live items of NEW; the deleted special adds
  // none.
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + 3), before);
  EXPECT_EQ(r[3], "Y  0  CUSTNEW     1CSECRETYYYYYYYYYYYYN" + std::string(36, ' '));
  EXPECT_EQ(stored("CUST", "NEW"), "1C 5P 10V");
  EXPECT_EQ(stored("CUST", "OLD"), "1C 5P 10V");
}

TEST_F(ScreenSaveStore, ARenumberedScreenIsWrittenAnew) {
  save(new_screen("MAIN"), {live(make_prompt_item("CUST", "MAIN", 5, 3, 30, "A")),
                            live(make_prompt_item("CUST", "MAIN", 995, 4, 30, "B"))});
  ScreenSave again = stored_screen("MAIN", 995);
  again.rewrite_all = true;
  // B moves from 995 to 5, where A was stored, and C takes 10. The rewrite must replace A and also
  // remove the record left at 995.
  save(again, {live(make_prompt_item("CUST", "MAIN", 5, 4, 30, "B")),
               live(make_prompt_item("CUST", "MAIN", 10, 5, 30, "C"))});
  EXPECT_EQ(stored("CUST", "MAIN"), "1C 5P 10P");
  ScreenFormat got;
  ASSERT_EQ(read_screen_format(file_, "CUST", "MAIN", got), ScreenReadResult::kFound);
  EXPECT_EQ(got.items[0].text[0], 'B');
  EXPECT_EQ(got.items[1].text[0], 'C');
}

}  // namespace
}  // namespace dbs
