// dbmenu as a whole: sign-on, ports, the entries a user sees and the call blocks of the
// programs it starts, run headless against a demo installation. The menu runs from a bin
// directory of its own, where the designers are stand-ins that write down the call block
// they were given, so that every entry kind can be checked.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "program/call_program.h"
#include "storage/ixfile.h"
#include "sysfiles/subset_control.h"
#include "tests/support/tools.h"
#include "tools/installation.h"

namespace dbmenu {
namespace {

namespace fs = std::filesystem;
using dbtool::read_file;
using dbtool::write_file;

constexpr const char* kPassword = "Demo-Pass-77";

using Snapshot = std::vector<std::string>;

std::vector<Snapshot> parse_dump(const std::string& dump) {
  std::vector<Snapshot> snaps;
  Snapshot cur;
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "----") {
      snaps.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(line);
    }
  }
  return snaps;
}

std::string sh_quoted(const std::string& s) { return "'" + s + "'"; }

struct MenuRun {
  int exit_code = -1;
  std::string err;
  std::vector<Snapshot> snaps;
  std::map<int, std::vector<Snapshot>> children;  // program number -> its dump
  // Row r (1-based) of snapshot s; negative s counts from the end.
  std::string row(int s, int r) const {
    const int n = static_cast<int>(snaps.size());
    const int i = s < 0 ? n + s : s;
    if (i < 0 || i >= n || r < 1 || r > static_cast<int>(snaps[i].size())) return {};
    return snaps[i][r - 1];
  }
  bool child_shows(int n, const std::string& text) const {
    auto it = children.find(n);
    if (it == children.end()) return false;
    for (const Snapshot& s : it->second) {
      for (const std::string& line : s) {
        if (line.find(text) != std::string::npos) return true;
      }
    }
    return false;
  }
};

class MenuScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"dbmenu", "dbrun", "QVLKUP", "cmdrun", "dbtool"}) {
      if (!fs::exists(std::string(DBSUITE_BIN_DIR) + "/" + p)) GTEST_SKIP() << p << " not built";
    }
    root_ = dir_.path;
    inst_ = root_ + "/inst";
    bin_ = root_ + "/bin";
    fs::create_directories(bin_);
    write_file(root_ + "/pw", std::string(kPassword) + "\n");
    const std::string cmd = sh_quoted(std::string(DBSUITE_BIN_DIR) + "/dbtool") + " demo " +
                            sh_quoted(inst_) + " --password-file " + sh_quoted(root_ + "/pw") +
                            " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // dbmenu finds its programs beside itself: a copy of it, the real runtime and
    // command-file processor, and stand-in designers.
    fs::copy_file(std::string(DBSUITE_BIN_DIR) + "/dbmenu", bin_ + "/dbmenu");
    for (const char* p : {"dbrun", "QVLKUP", "cmdrun"}) {
      fs::create_symlink(std::string(DBSUITE_BIN_DIR) + "/" + p, bin_ + "/" + p);
    }
    for (const char* p : {"scrdef", "repdef"}) {
      fs::create_symlink(std::string(DBSUITE_TESTPROG_DIR) + "/cb_changer", bin_ + "/" + p);
    }
  }

  // Replaces a program beside the menu by a shell script.
  void script(const std::string& program, const std::string& body) {
    fs::remove(bin_ + "/" + program);
    write_file(bin_ + "/" + program, "#!/bin/sh\n" + body);
    fs::permissions(bin_ + "/" + program, fs::perms::owner_all);
  }

  void write_menu(const std::string& text) { write_file(inst_ + "/SYS/MAIN.MNU", text); }

  // Runs the menu with `keys`; child_keys[i] is the key script of the (i+1)-th program.
  MenuRun run(const std::string& keys, const std::vector<std::string>& child_keys = {},
              const std::string& tag = "m") {
    const std::string base = root_ + "/" + tag;
    write_file(base + ".keys", keys);
    fs::remove(base + ".dump");
    for (size_t i = 0; i < child_keys.size(); ++i) {
      write_file(base + ".child." + std::to_string(i + 1), child_keys[i]);
      fs::remove(base + ".cdump." + std::to_string(i + 1));
    }
    const std::string cmd =
        "cd " + sh_quoted(inst_) + " && DBSUITE_CONSOLE=headless DBSUITE_KEYS=" +
        sh_quoted(base + ".keys") + " DBSUITE_SCREEN_OUT=" + sh_quoted(base + ".dump") +
        " DBSUITE_MENU_KEYS=" + sh_quoted(base + ".child") + " DBSUITE_MENU_SCREEN_OUT=" +
        sh_quoted(base + ".cdump") + " DBSUITE_CLOCK=2026-03-04T14:05:09 " +
        sh_quoted(bin_ + "/dbmenu") + " >/dev/null 2>" + sh_quoted(base + ".err");
    MenuRun r;
    const int status = std::system(cmd.c_str());
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = read_file(base + ".err");
    r.snaps = parse_dump(read_file(base + ".dump"));
    for (size_t i = 0; i < child_keys.size(); ++i) {
      const std::string dump = base + ".cdump." + std::to_string(i + 1);
      if (fs::exists(dump)) r.children[static_cast<int>(i + 1)] = parse_dump(read_file(dump));
    }
    return r;
  }

  static std::string sign_on(const std::string& user) {
    return user + "{ENTER}" + kPassword + "{ENTER}";
  }

  // What the stand-in designer was given, "name=value" lines.
  std::map<std::string, std::string> received() {
    std::map<std::string, std::string> out;
    std::istringstream in(read_file(inst_ + "/received.txt"));
    std::string line;
    while (std::getline(in, line)) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
  }

  dbtool::TempDir dir_;
  std::string root_, inst_, bin_;
};

bool any_row_has(const MenuRun& r, int row, const std::string& text) {
  for (size_t s = 0; s < r.snaps.size(); ++s) {
    if (r.row(static_cast<int>(s), row).find(text) != std::string::npos) return true;
  }
  return false;
}

// True when an entry line of any snapshot (rows 5 to 22) holds `text`.
bool shows_entry(const MenuRun& r, const std::string& text) {
  for (int row = 5; row <= 22; ++row) {
    if (any_row_has(r, row, text)) return true;
  }
  return false;
}

TEST_F(MenuScenario, SignOnRightShowsTheMenuAndThreeWrongOnesEndTheRun) {
  MenuRun ok = run(sign_on("demo") + "{SNAP}{F10}");
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  ASSERT_GE(ok.snaps.size(), 1u);
  EXPECT_NE(ok.row(0, 1).find("DEMO APPLICATION"), std::string::npos);
  EXPECT_NE(ok.row(0, 3).find("User DEMO   Port 01   Menu MAIN"), std::string::npos)
      << ok.row(0, 3);

  MenuRun bad = run("DEMO{ENTER}Xyzzy9{ENTER}{SNAP}NOBODY{ENTER}" + std::string(kPassword) +
                    "{ENTER}{SNAP}CHIEF{ENTER}demo-pass-77{ENTER}{SNAP}");
  EXPECT_EQ(bad.exit_code, 1);
  ASSERT_GE(bad.snaps.size(), 3u);
  EXPECT_NE(bad.row(0, 24).find("Name or password wrong. Try 2 of 3."), std::string::npos);
  EXPECT_NE(bad.row(1, 24).find("Try 3 of 3."), std::string::npos);
  EXPECT_NE(bad.row(-1, 24).find("Sign-on refused three times"), std::string::npos)
      << bad.row(-1, 24);
  EXPECT_FALSE(any_row_has(bad, 3, "User ")) << "no menu after three failures";

  // The snapshot is taken while the password field waits for its ENTER.
  MenuRun typing = run("DEMO{ENTER}Xyzzy9{SNAP}{ENTER}", {}, "typing");
  ASSERT_GE(typing.snaps.size(), 1u);
  EXPECT_NE(typing.row(0, 10).find("DEMO"), std::string::npos) << "the name is shown";
  for (const std::string& line : typing.snaps[0]) {
    EXPECT_EQ(line.find("Xyzzy9"), std::string::npos) << "the password is not echoed";
  }
}

TEST_F(MenuScenario, AnEntryAboveTheUsersRestrictionIsNotShownNorStarted) {
  MenuRun demo = run(sign_on("DEMO") + "{SNAP}A{SNAP}{F10}");
  ASSERT_EQ(demo.exit_code, 0) << demo.err;
  EXPECT_TRUE(shows_entry(demo, "C  Customers"));
  EXPECT_FALSE(shows_entry(demo, "A  Customers: all records"));
  EXPECT_NE(demo.row(1, 24).find("There is no entry A on this menu."), std::string::npos);

  MenuRun chief = run(sign_on("CHIEF") + "{SNAP}{F10}");
  ASSERT_EQ(chief.exit_code, 0) << chief.err;
  EXPECT_TRUE(shows_entry(chief, "A  Customers: all records"));
}

TEST_F(MenuScenario, AUserAtRestrictionFiveSeesARestrictedRecordThatAUserAtZeroDoesNot) {
  // Customer 10083 of the demo carries restriction code 5.
  const std::string inquire = "I{ENTER}10083{ENTER}{SNAP}{ENTER}{F10}";
  MenuRun chief = run(sign_on("CHIEF") + "C{F10}", {inquire}, "chief");
  ASSERT_EQ(chief.exit_code, 0) << chief.err;
  EXPECT_TRUE(chief.child_shows(1, "Samuel Kowalski"));

  MenuRun demo = run(sign_on("DEMO") + "C{F10}", {inquire}, "demo");
  ASSERT_EQ(demo.exit_code, 0) << demo.err;
  EXPECT_FALSE(demo.child_shows(1, "Samuel Kowalski"));
  EXPECT_TRUE(demo.child_shows(1, "You are not cleared to use this record. Sorry DEMO"));
}

TEST_F(MenuScenario, EachEntryKindStartsItsProgramWithTheUsersCallBlock) {
  write_menu(
      "title | KINDS\n"
      "C | 0 | Customers | screen CUST1 MAIN\n"
      "R | 0 | Customer reports | report CUST1 MAIN\n"
      "S | 0 | Screen design | scrdef CUST1\n"
      "D | 0 | Report design | repdef PART1\n"
      "M | 0 | Month end | cmdrun MONTH.CMD MONTH.BAT\n"
      "U | 0 | Submenu | menu SUB\n");
  write_file(inst_ + "/SYS/SUB.MNU", "X | 0 | Parts | screen PART1 MAIN\n");
  // The command file's batch file starts a program that writes its call block down.
  write_file(inst_ + "/MONTH.CMD",
             "REM month end\nCBPROG CB.DAT\n");
  // dbrun shows the call block's title on row 1 and its block on the user status screen (F4,
  // left with three answers); the user's name and code are shown by the restriction test.
  const std::string status_screen = "{SNAP}{F4}{SNAP}{ENTER}{ENTER}{ENTER}{F10}";

  MenuRun r = run(sign_on("CHIEF") + "CRS{SNAP}", {status_screen, status_screen, ""}, "kinds1");
  ASSERT_EQ(r.exit_code, 3) << "the key script ends the menu";
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(r.child_shows(n, "Block ID:     CUST1  *")) << "block";
  }
  EXPECT_TRUE(r.child_shows(1, "Customers"));
  EXPECT_TRUE(r.child_shows(2, "Customer reports"));
  auto cb = received();
  EXPECT_EQ(cb["status"], "CALL BLOCK  ");
  EXPECT_EQ(cb["user"], "CHIEF");
  EXPECT_EQ(cb["id"], "CHIE");
  EXPECT_EQ(cb["restrict"], "5");
  EXPECT_EQ(cb["port"], "01");
  EXPECT_EQ(cb["sysdir"], "SYS\\");
  EXPECT_EQ(cb["block"], "CUST1  ");
  EXPECT_EQ(cb["title"], "Screen design");
  EXPECT_EQ(cb["date"], "030426");
  // The stand-in hands back its own counters: the menu shows them under its status.
  EXPECT_EQ(r.row(-1, 24).find_first_not_of(' '), std::string::npos)
      << "\"NORMAL TERM \" is not shown: " << r.row(-1, 24);

  fs::remove(inst_ + "/received.txt");
  MenuRun d = run(sign_on("DEMO") + "D{SNAP}{F10}", {""}, "kinds2");
  ASSERT_EQ(d.exit_code, 0) << d.err;
  cb = received();
  EXPECT_EQ(cb["user"], "DEMO");
  EXPECT_EQ(cb["restrict"], "0");
  EXPECT_EQ(cb["block"], "PART1  ");
  EXPECT_EQ(cb["title"], "Report design");

  // cmdrun writes the batch file, whose program line the menu then runs: a stand-in in the
  // installation that takes its call block from the file CB.DAT and writes it back.
  fs::remove(inst_ + "/received.txt");
  fs::create_symlink(std::string(DBSUITE_TESTPROG_DIR) + "/cb_changer", inst_ + "/CBPROG");
  MenuRun m = run(sign_on("DEMO") + "M{SNAP}{F10}", {"", ""}, "kinds3");
  ASSERT_EQ(m.exit_code, 0) << m.err;
  EXPECT_EQ(m.row(0, 24).substr(0, 20), std::string(20, ' ')) << m.row(0, 24);
  EXPECT_EQ(read_file(inst_ + "/MONTH.BAT"), "REM month end\nCBPROG CB.DAT\n");
  EXPECT_TRUE(fs::exists(inst_ + "/received.txt")) << "the batch file's program ran";
  EXPECT_TRUE(fs::exists(inst_ + "/CB.DAT"));

  // A sub-menu is shown only to a user whose menu list has it; F1 comes back from it.
  MenuRun hidden = run(sign_on("DEMO") + "{SNAP}{F10}", {}, "hidden");
  EXPECT_FALSE(shows_entry(hidden, "U  Submenu"));
  const std::string add = sh_quoted(std::string(DBSUITE_BIN_DIR) + "/dbtool") +
                          " user add CLERK " + sh_quoted(inst_) + " --menus 'MAIN SUB'" +
                          " --password-file " + sh_quoted(root_ + "/pw") + " >/dev/null";
  ASSERT_EQ(std::system(add.c_str()), 0);
  MenuRun sub = run(sign_on("CLERK") + "{SNAP}U{SNAP}X{SNAP}{F1}{SNAP}{F10}", {"{F10}"}, "sub");
  ASSERT_EQ(sub.exit_code, 0) << sub.err;
  ASSERT_GE(sub.snaps.size(), 4u);
  EXPECT_NE(sub.row(0, 10).find("U  Submenu"), std::string::npos) << sub.row(0, 10);
  EXPECT_NE(sub.row(1, 3).find("Menu SUB"), std::string::npos) << sub.row(1, 3);
  EXPECT_NE(sub.row(1, 5).find("X  Parts"), std::string::npos);
  EXPECT_TRUE(sub.child_shows(1, "Parts")) << "the sub-menu's entry started dbrun";
  EXPECT_NE(sub.row(3, 3).find("Menu MAIN"), std::string::npos) << "F1 goes back";
}

TEST_F(MenuScenario, ABatchLineNamingAProgramOutsideTheInstallationIsNotRun) {
  // The batch file is made from typed answers too: they must not start just any program.
  write_menu("N | 0 | Night run | cmdrun NIGHT.CMD NIGHT.BAT\n");
  write_file(inst_ + "/NIGHT.CMD", "REM night\n../outside now\nDBTOOL check .\n");
  write_file(root_ + "/outside", "#!/bin/sh\ntouch ran-outside\n");
  fs::permissions(root_ + "/outside", fs::perms::owner_all);
  MenuRun r = run(sign_on("DEMO") + "N{SNAP}{F10}", {"", ""});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.row(0, 24).find("Night run: ../outside is not a program of the installation"),
            std::string::npos)
      << r.row(0, 24);
  EXPECT_FALSE(fs::exists(inst_ + "/ran-outside"));
}

TEST_F(MenuScenario, AStatusOtherThanNormalTermIsShownWithTheCounters) {
  script("scrdef", "exit 0\n");  // hands nothing back: the call block stays as it was sent
  MenuRun r = run(sign_on("CHIEF") + "S{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GE(r.snaps.size(), 1u);
  EXPECT_NE(r.row(0, 24).find("Design customer screens: CALL BLOCK    added 0 changed 0 deleted 0"),
            std::string::npos)
      << r.row(0, 24);
}

TEST_F(MenuScenario, TwoMenusAtOnceGetDifferentPortsAndAKilledMenusPortIsTakenOver) {
  // While the first menu runs its scrdef, that program signs a second menu on.
  script("scrdef", "DBSUITE_KEYS=" + sh_quoted(root_ + "/second.keys") + " DBSUITE_SCREEN_OUT=" +
                       sh_quoted(root_ + "/second.dump") + " " + sh_quoted(bin_ + "/dbmenu") + "\n");
  write_file(root_ + "/second.keys", sign_on("DEMO") + "{SNAP}{F10}");
  MenuRun first = run(sign_on("CHIEF") + "{SNAP}S{F10}");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(first.row(0, 3).find("Port 01"), std::string::npos) << first.row(0, 3);
  std::vector<Snapshot> second = parse_dump(read_file(root_ + "/second.dump"));
  ASSERT_GE(second.size(), 1u);
  EXPECT_NE(second[0][2].find("User DEMO   Port 02"), std::string::npos) << second[0][2];

  // A menu killed while its program runs leaves port 01 to the next one.
  script("scrdef", "kill -9 $PPID\n");
  MenuRun killed = run(sign_on("CHIEF") + "S{F10}", {}, "killed");
  EXPECT_EQ(killed.exit_code, 128 + 9) << "the shell reports the menu's death by signal 9";
  MenuRun next = run(sign_on("DEMO") + "{SNAP}{F10}", {}, "next");
  ASSERT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(next.row(0, 3).find("Port 01"), std::string::npos) << next.row(0, 3);
}

TEST_F(MenuScenario, AFixedPortIsMadeInTheSubsetControlFileAndNotShared) {
  const std::string add = sh_quoted(std::string(DBSUITE_BIN_DIR) + "/dbtool") + " user add CLERK " +
                          sh_quoted(inst_) + " --port 42 --password-file " + sh_quoted(root_ + "/pw") +
                          " >/dev/null";
  ASSERT_EQ(std::system(add.c_str()), 0);
  // While CLERK's menu runs its scrdef, a second CLERK menu finds port 42 taken.
  script("scrdef", "DBSUITE_KEYS=" + sh_quoted(root_ + "/second.keys") + " DBSUITE_SCREEN_OUT=" +
                       sh_quoted(root_ + "/second.dump") + " " + sh_quoted(bin_ + "/dbmenu") +
                       "; echo $? >" + sh_quoted(root_ + "/second.code") + "\n");
  write_file(root_ + "/second.keys", sign_on("CLERK") + "{SNAP}{F10}");
  write_menu("S | 0 | Screens | scrdef CUST1\n");
  MenuRun first = run(sign_on("CLERK") + "{SNAP}S{F10}");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(first.row(0, 3).find("Port 42"), std::string::npos) << first.row(0, 3);
  EXPECT_EQ(read_file(root_ + "/second.code"), "1\n");
  std::vector<Snapshot> second = parse_dump(read_file(root_ + "/second.dump"));
  ASSERT_GE(second.size(), 1u);
  EXPECT_NE(second.back()[23].find("No port for CLERK: port 42 is in use"), std::string::npos)
      << second.back()[23];
  const std::string ports = read_file(inst_ + "/SYS/A08B.TXT");
  EXPECT_NE(ports.find("42    "), std::string::npos) << "the port's subset record exists";
}

TEST_F(MenuScenario, APortIdThatCannotNameAFileIsNotTaken) {
  // A hand-edited subset control record whose ID sorts first: not a name for the port's
  // lock, spool and subset files.
  dbs::ixfile_reset();
  {
    dbtool::ScopedFile ports;
    std::string error;
    ASSERT_TRUE(dbtool::open_system_file(ports, inst_, "", dbs::kSubsetControlCode, error))
        << error;
    dbtool::RawRecord rec(dbs::kSubsetControlRecordLength);
    dbtool::add_raw(ports, rec, dbs::free_port_record("!B"), "!B    ");
    dbs::close_indexed(ports);
  }
  dbs::ixfile_reset();
  MenuRun r = run(sign_on("DEMO") + "{SNAP}{F10}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.row(0, 3).find("Port 01"), std::string::npos) << r.row(0, 3);
  EXPECT_FALSE(fs::exists(inst_ + "/SYS/PORT!B.LCK"));
}

TEST_F(MenuScenario, ADamagedMenuFileIsRefusedWithItsLineNumber) {
  write_menu("title | BROKEN\nC | 0 | Customers | screen CUST1 MAIN\nC | 0 | Again | screen X\n");
  MenuRun r = run(sign_on("DEMO") + "{F10}");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("SYS/MAIN.MNU line 3: the key C is used twice"), std::string::npos)
      << r.err;
  EXPECT_NE(r.row(-1, 24).find("SYS/MAIN.MNU line 3: the key C is used twice"),
            std::string::npos)
      << r.row(-1, 24);
  EXPECT_FALSE(shows_entry(r, "Customers")) << "a damaged menu is not half shown";
}

}  // namespace
}  // namespace dbmenu
