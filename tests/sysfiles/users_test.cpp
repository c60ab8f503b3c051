// The users record: its stored text, the checks a record must pass before it is stored or
// used, and the menus a user may open.
#include <gtest/gtest.h>
#include <sodium.h>

#include "platform/password_hash.h"
#include "sysfiles/users.h"

namespace dbs {
namespace {

// A record that passes check_user; the tests spoil or change one field of it at a time. The hash
// only needs the form the check accepts, since no password is verified against it.
UserRecord sample() {
  UserRecord u;
  u.name = "CLERK";
  u.id = "CLK1";
  u.restriction = 5;
  u.port = "07";
  u.menus = {"SALES", "MAIN"};
  u.hash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$ZGlnZXN0";
  return u;
}

TEST(UsersRecord, TextHoldsEachFieldAtItsOffsetAndReadsBack) {
  const UserRecord u = sample();
  const std::string text = user_record_text(u);
  ASSERT_EQ(text.size(), static_cast<size_t>(kUserRecordLength));
  EXPECT_EQ(text.substr(0, 6), "Y  0  ");
  // Text fields are left-aligned and filled with blanks, while the restriction below is
  // right-aligned in three columns: 5 becomes "  5".
  EXPECT_EQ(text.substr(kUserNameOffset, kUserNameLength), "CLERK     ");
  EXPECT_EQ(text.substr(kUserIdOffset, kUserIdLength), "CLK1");
  EXPECT_EQ(text.substr(kUserRestrictionOffset, kUserRestrictionLength), "  5");
  EXPECT_EQ(text.substr(kUserPortOffset, kUserPortLength), "07  ");
  // The menus share one field, separated by single blanks, and keep their order; the first one
  // counts as the start menu.
  EXPECT_EQ(text.substr(kUserMenusOffset, 11), "SALES MAIN ");
  EXPECT_EQ(text.substr(kUserHashOffset, u.hash.size()), u.hash);

  UserRecord back;
  std::string error;
  ASSERT_TRUE(parse_user_record(text, back, error)) << error;
  EXPECT_EQ(back.name, u.name);
  EXPECT_EQ(back.id, u.id);
  EXPECT_EQ(back.restriction, 5);
  EXPECT_EQ(back.port, "07");
  EXPECT_EQ(back.menus, u.menus);
  EXPECT_EQ(back.hash, u.hash);
}

// Each case spoils a fresh sample in a single field, so the refusal can only come from that field.
// This relies on the unspoiled sample passing, which is checked before the loop.
TEST(UsersRecord, CheckRefusesEveryFieldOutOfItsRange) {
  struct Case {
    const char* what;
    void (*spoil)(UserRecord&);
  };
  const Case cases[] = {
      {"empty name", [](UserRecord& u) { u.name = ""; }},
      {"long name", [](UserRecord& u) { u.name = "ABCDEFGHIJK"; }},
      {"lower-case name", [](UserRecord& u) { u.name = "clerk"; }},
      {"blank in name", [](UserRecord& u) { u.name = "A B"; }},
      {"empty id", [](UserRecord& u) { u.id = ""; }},
      {"long id", [](UserRecord& u) { u.id = "ABCDE"; }},
      {"negative restriction", [](UserRecord& u) { u.restriction = -1; }},
      {"restriction over 999", [](UserRecord& u) { u.restriction = 1000; }},
      {"long port", [](UserRecord& u) { u.port = "12345"; }},
      {"port with a slash", [](UserRecord& u) { u.port = "../"; }},
      {"long menu name", [](UserRecord& u) { u.menus = {"ABCDEFGHI"}; }},
      {"menu list over 40", [](UserRecord& u) {
         // Five names of eight letters with four blanks between them need 44 columns. Each name
         // alone is short enough, so only the total is refused.
         u.menus = {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE"};
       }},
      {"no hash", [](UserRecord& u) { u.hash = ""; }},
      {"a password where the hash goes", [](UserRecord& u) { u.hash = "secret"; }},
  };
  EXPECT_EQ(check_user(sample()), "");
  for (const Case& c : cases) {
    UserRecord u = sample();
    c.spoil(u);
    EXPECT_NE(check_user(u), "") << c.what;
  }
}

TEST(UsersRecord, DamagedTextIsRefused) {
  std::string text = user_record_text(sample());
  UserRecord u;
  std::string error;
  // Without its first character the text is one too short and each field sits one column off.
  EXPECT_FALSE(parse_user_record(text.substr(1), u, error));
  std::string bad_code = text;
  // Three characters replace three, so the length stays right and only the restriction fails to be
  // a number.
  bad_code.replace(kUserRestrictionOffset, 3, " x5");
  EXPECT_FALSE(parse_user_record(bad_code, u, error));
  std::string no_hash = text;
  no_hash.replace(kUserHashOffset, kUserHashLength, std::string(kUserHashLength, ' '));
  EXPECT_FALSE(parse_user_record(no_hash, u, error));
}

// Three forms of the menu list: with names, only those may be opened, in either letter case; an
// empty list allows just the default menu; a star allows any menu, but the start menu is then the
// default one and not "*".
TEST(UsersRecord, MenusAllowedAreTheListedOnesOrEveryOneWithAStar) {
  UserRecord u = sample();
  EXPECT_EQ(start_menu(u), "SALES");
  EXPECT_TRUE(may_use_menu(u, "sales"));
  EXPECT_TRUE(may_use_menu(u, "MAIN"));
  EXPECT_FALSE(may_use_menu(u, "ADMIN"));
  u.menus = {};
  EXPECT_EQ(start_menu(u), kDefaultMenu);
  EXPECT_TRUE(may_use_menu(u, kDefaultMenu));
  EXPECT_FALSE(may_use_menu(u, "SALES"));
  u.menus = {"*"};
  EXPECT_EQ(start_menu(u), kDefaultMenu);
  EXPECT_TRUE(may_use_menu(u, "ANYTHING"));
}

TEST(PasswordHash, SaltedHashVerifiesOnlyItsOwnPassword) {
  std::string a, b;
  ASSERT_TRUE(plat::password_hash("open sesame", a));
  ASSERT_TRUE(plat::password_hash("open sesame", b));
  // The two hashes of one password differ, so a password is checked with password_verify and never
  // by comparing hash texts.
  EXPECT_NE(a, b) << "each hash has its own salt";
  EXPECT_EQ(a.find("open sesame"), std::string::npos);
  EXPECT_LE(a.size(), plat::kPasswordHashMax);
  EXPECT_TRUE(plat::password_verify(a, "open sesame"));
  EXPECT_TRUE(plat::password_verify(b, "open sesame"));
  EXPECT_FALSE(plat::password_verify(a, "open sesamE"));
  EXPECT_FALSE(plat::password_verify(a, ""));
  EXPECT_FALSE(plat::password_verify("", "open sesame"));
  // A stored text that is no hash must fail even when it equals the password.
  EXPECT_FALSE(plat::password_verify("open sesame", "open sesame"));
}

TEST(PasswordHash, AHashWithOtherCostSettingsIsNotWorkedThrough) {
  // A sound hash of the right password, made with other settings than password_hash's: the
  // settings are part of the text, and a damaged file could name any cost at all.
  ASSERT_GE(sodium_init(), 0);
  char other[crypto_pwhash_STRBYTES];
  // The 11 is the length of "open sesame" without its closing null. The password is right, so the
  // cost settings alone must make the check below fail.
  ASSERT_EQ(crypto_pwhash_str(other, "open sesame", 11, crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN),
            0);
  EXPECT_FALSE(plat::password_verify(other, "open sesame"));
}

}  // namespace
}  // namespace dbs
