// dbtool user and the first user of dbtool init: the users file they keep, and that no
// password is ever stored in the clear anywhere in the installation.
#include <gtest/gtest.h>

#include <filesystem>

#include "storage/ixfile.h"
#include "sysfiles/users.h"
#include "tests/support/tools.h"
#include "tools/dbtool.h"
#include "tools/installation.h"

namespace dbtool {
namespace {

// An installation with the first user ADMIN (password in a file) and a clerk at code 5.
struct UsersInstallation {
  // Declared first because members initialise in declaration order, and the three paths below are
  // built from dir.path.
  TempDir dir;
  std::string root = dir.path + "/inst";
  std::string admin_pw = dir.path + "/admin.pw";
  std::string clerk_pw = dir.path + "/clerk.pw";
  UsersInstallation() {
    write_file(admin_pw, "Adm1nSecretWord\n");
    // The CR LF end is deliberate: the tests sign on with "Cl3rkSecretWord" alone, so neither byte
    // may end up as part of the password.
    write_file(clerk_pw, "Cl3rkSecretWord\r\n");
    ToolResult init = run_dbtool(
        {"init", root.c_str(), "--ports", "2", "--admin-password-file", admin_pw.c_str()});
    EXPECT_EQ(init.code, 0) << init.err;
    ToolResult add = run_dbtool({"user", "add", "clerk", root.c_str(), "--restrict", "5",
                                 "--menus", "sales,main", "--password-file", clerk_pw.c_str()});
    EXPECT_EQ(add.code, 0) << add.err;
  }
  // Signs on against the users file as the menu does.
  bool signs_on(const char* name, const char* password, dbs::UserRecord* user = nullptr) {
    dbs::ixfile_reset();
    ScopedFile users;
    std::string error;
    // EXPECT rather than ASSERT, since a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_TRUE(open_system_file(users, root, "", dbs::kUsersFileCode, error)) << error;
    dbs::UserRecord u;
    // Zero means the sign-on was accepted; any other result counts as a refusal. The record in u
    // is handed to the caller in both cases, so it means something only when ok is true.
    const bool ok = dbs::check_sign_on(users, name, password, u) == 0;
    dbs::close_indexed(users);
    if (user) *user = u;
    return ok;
  }
};

// The steps share one installation and build on each other: the password changed by passwd is the
// one that must fail after remove.
TEST(DbtoolUser, AddListPasswdRemove) {
  UsersInstallation inst;
  ToolResult list = run_dbtool({"user", "list", inst.root.c_str()});
  ASSERT_EQ(list.code, 0) << list.err;
  // The spacing is part of what is checked. ADMIN shows code 999, "-" for no port and "*" for
  // menus, while the clerk, added in lower case, is listed in capitals with the code and menus
  // given to add.
  EXPECT_NE(list.out.find("ADMIN       ADMI   999  -     *"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("CLERK       CLER     5  -     SALES MAIN"), std::string::npos)
      << list.out;

  dbs::UserRecord clerk;
  EXPECT_TRUE(inst.signs_on("clerk", "Cl3rkSecretWord", &clerk));
  EXPECT_EQ(clerk.restriction, 5);
  EXPECT_EQ(clerk.menus, (std::vector<std::string>{"SALES", "MAIN"}));
  EXPECT_TRUE(inst.signs_on("ADMIN", "Adm1nSecretWord"));
  // A password valid for another user and a name not on file must both be refused.
  EXPECT_FALSE(inst.signs_on("CLERK", "Adm1nSecretWord"));
  EXPECT_FALSE(inst.signs_on("NOBODY", "Cl3rkSecretWord"));

  const std::string new_pw = inst.dir.path + "/new.pw";
  // No line end here, unlike the other password files: the last line counts even when it is
  // unterminated.
  write_file(new_pw, "An0therWord");
  ToolResult passwd = run_dbtool(
      {"user", "passwd", "CLERK", inst.root.c_str(), "--password-file", new_pw.c_str()});
  ASSERT_EQ(passwd.code, 0) << passwd.err;
  EXPECT_FALSE(inst.signs_on("CLERK", "Cl3rkSecretWord"));
  EXPECT_TRUE(inst.signs_on("CLERK", "An0therWord"));

  ToolResult remove = run_dbtool({"user", "remove", "clerk", inst.root.c_str()});
  ASSERT_EQ(remove.code, 0) << remove.err;
  EXPECT_FALSE(inst.signs_on("CLERK", "An0therWord"));
  // Removing a name that is already gone is a finding, not a usage error, because the command
  // itself is well formed.
  EXPECT_EQ(run_dbtool({"user", "remove", "clerk", inst.root.c_str()}).code, kExitFinding);
}

TEST(DbtoolUser, RefusalsLeaveTheFileAsItWas) {
  UsersInstallation inst;
  const char* root = inst.root.c_str();
  const char* pw = inst.clerk_pw.c_str();
  const std::string empty_pw = inst.dir.path + "/empty.pw";
  // Only the first line may serve as the password; were the second one taken instead, this add
  // would succeed.
  write_file(empty_pw, "\nsecond line\n");
  const std::string long_pw = inst.dir.path + "/long.pw";
  write_file(long_pw, std::string(31, 'x') + "\n");
  // The arguments are bare pointers into inst and the local strings, which must stay alive and
  // unchanged until the loop is done.
  struct Case {
    std::vector<const char*> args;
    int code;
  };
  // Arguments wrong in themselves give kExitUsage: a name of 12 characters, a restriction of 1000,
  // a port holding a path, an unknown verb. Those that fail on the password or on what is on file
  // give kExitFinding. BOB can be reused because no case may succeed in adding him.
  const Case cases[] = {
      {{"user", "add", "CLERK", root, "--password-file", pw}, kExitFinding},  // there already
      {{"user", "add", "TOOLONGNAME1", root, "--password-file", pw}, kExitUsage},
      {{"user", "add", "BOB", root, "--restrict", "1000", "--password-file", pw}, kExitUsage},
      {{"user", "add", "BOB", root, "--port", "../x", "--password-file", pw}, kExitUsage},
      {{"user", "add", "BOB", root, "--password-file", empty_pw.c_str()}, kExitFinding},
      {{"user", "add", "BOB", root, "--password-file", long_pw.c_str()}, kExitFinding},
      {{"user", "passwd", "CLERK", root, "--password-file", long_pw.c_str()}, kExitFinding},
      {{"user", "add", "BOB", root}, kExitFinding},  // no terminal to ask at
      {{"user", "passwd", "NOBODY", root, "--password-file", pw}, kExitFinding},
      {{"user", "rename", "BOB", root}, kExitUsage},
      {{"user", "add", root}, kExitFinding},  // the root taken for a name: no installation in "."
  };
  // Taken once, before the first case, so the comparison after the loop covers all the cases
  // together.
  const std::string before = read_file(inst.root + "/SYS/A21B.TXT");
  for (const Case& c : cases) {
    ToolResult r = run_dbtool(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[1] << " " << c.args[2] << ": " << r.err;
  }
  EXPECT_EQ(read_file(inst.root + "/SYS/A21B.TXT"), before);
}

TEST(DbtoolUser, NoPasswordAppearsInTheClearInAnyFileOfTheInstallation) {
  UsersInstallation inst;
  // The password files themselves lie outside the installation.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(inst.root)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = read_file(entry.path().string());
    // The shortened forms catch a password stored in part: "Adm1nSecret" one cut after 11
    // characters, "3rkSecret" one that lost its first two letters.
    for (const char* secret : {"Adm1nSecretWord", "Cl3rkSecretWord", "Adm1nSecret", "3rkSecret"}) {
      EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << entry.path();
    }
  }
}

TEST(DbtoolInit, WithoutAPasswordTheInstallationHasNoUserYet) {
  TempDir dir;
  const std::string root = dir.path + "/inst";
  ToolResult init = run_dbtool({"init", root.c_str(), "--ports", "1"});
  ASSERT_EQ(init.code, 0) << init.err;
  EXPECT_NE(init.out.find("no user yet"), std::string::npos) << init.out;
  ToolResult list = run_dbtool({"user", "list", root.c_str()});
  // Compared whole, so the heading line alone proves that there are no users.
  EXPECT_EQ(list.out, "NAME        ID    CODE  PORT  MENUS\n");

  // This file is never written, so init has to fail on reading it, and must do so before it
  // creates the directory.
  const std::string missing = dir.path + "/none.pw";
  const std::string other = dir.path + "/other";
  ToolResult refused =
      run_dbtool({"init", other.c_str(), "--admin-password-file", missing.c_str()});
  EXPECT_EQ(refused.code, kExitFinding);
  EXPECT_FALSE(std::filesystem::exists(other)) << "a bad password file lays out nothing";
}

}  // namespace
}  // namespace dbtool
