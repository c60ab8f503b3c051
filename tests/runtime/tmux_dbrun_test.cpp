// dbrun on a real terminal: the demo installation under tmux (private socket, 80x25), a
// screen typed, loaded and painted, F10 ending the run and the terminal given back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

std::string run_capture(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

struct Tmux {
  std::string socket;
  std::string run(const std::string& args) const {
    return run_capture("tmux -L " + socket + " " + args + " 2>/dev/null");
  }
  std::string pane() const { return run("capture-pane -p -t dbrun"); }
  // Polls the pane until `text` shows, for at most about five seconds.
  bool wait_for(const std::string& text) const {
    for (int i = 0; i < 100; ++i) {
      if (pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  ~Tmux() { run("kill-server"); }
};

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/dbs_rt_tmux_XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) path = tmpl;
  }
  ~TempDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
};

TEST(DbrunTerminal, ScreenPaintedAndF10RestoresTheTerminal) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string bin = DBSUITE_BIN_DIR;
  if (!std::filesystem::exists(bin + "/dbrun") || !std::filesystem::exists(bin + "/dbtool")) {
    GTEST_SKIP() << "dbrun and dbtool must be built first";
  }
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string inst = dir.path + "/inst";
  ASSERT_EQ(std::system((bin + "/dbtool demo " + inst + " >/dev/null 2>&1").c_str()), 0);

  Tmux tmux{"dbrun_" + dir.path.substr(dir.path.rfind('/') + 1)};
  const std::string command = "DBSUITE_CONSOLE=terminal " + bin +
                              "/dbtool run dbrun --root " + inst +
                              " --block CUST1 --title CUSTOMERS; echo exit=$?; sleep 30";
  tmux.run("new-session -d -s dbrun -x 80 -y 25 '" + command + "'");
  ASSERT_TRUE(tmux.wait_for("Enter Screen Format Name & Password:")) << tmux.pane();
  tmux.run("send-keys -t dbrun MAIN Enter Enter");
  ASSERT_TRUE(tmux.wait_for("* COMMAND/SUBCOMMAND:")) << tmux.pane();
  ASSERT_TRUE(tmux.wait_for("eXtract")) << tmux.pane();
  std::string pane = tmux.pane();
  EXPECT_NE(pane.find("Customer number"), std::string::npos) << pane;
  EXPECT_NE(pane.find("\u2550\u2550\u2550\u2550"), std::string::npos) << "double lines drawn";
  EXPECT_EQ(tmux.run("display-message -p -t dbrun '#{alternate_on}'"), "1\n");

  tmux.run("send-keys -t dbrun F10");
  ASSERT_TRUE(tmux.wait_for("exit=0")) << tmux.pane();
  pane = tmux.pane();
  EXPECT_NE(pane.find("status: \"NORMAL TERM \""), std::string::npos) << pane;
  // The shell's own screen is back: the painted screen has gone with the alternate screen.
  EXPECT_EQ(pane.find("* COMMAND/SUBCOMMAND:"), std::string::npos) << pane;
  EXPECT_EQ(tmux.run("display-message -p -t dbrun '#{alternate_on}'"), "0\n");
}

TEST(DbrunTerminal, ThirdWrongPasswordShowsTheAccessText) {
  // The access text stands for the two seconds of the pause before the run ends, so it is
  // seen on a real terminal only.
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string bin = DBSUITE_BIN_DIR;
  if (!std::filesystem::exists(bin + "/dbrun") || !std::filesystem::exists(bin + "/dbtool")) {
    GTEST_SKIP() << "dbrun and dbtool must be built first";
  }
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string inst = dir.path + "/inst";
  ASSERT_EQ(std::system((bin + "/dbtool demo " + inst + " >/dev/null 2>&1").c_str()), 0);

  Tmux tmux{"dbrun_" + dir.path.substr(dir.path.rfind('/') + 1)};
  const std::string command = "DBSUITE_CONSOLE=terminal " + bin +
                              "/dbtool run dbrun --root " + inst +
                              " --block CUST1 --user ann; echo exit=$?; sleep 30";
  tmux.run("new-session -d -s dbrun -x 80 -y 25 '" + command + "'");
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(tmux.wait_for("Enter Screen Format Name & Password:")) << tmux.pane();
    tmux.run("send-keys -t dbrun ADMIN Enter WRONG Enter");
    ASSERT_TRUE(tmux.wait_for("Password does not match")) << tmux.pane();
    tmux.run("send-keys -t dbrun Enter");
  }
  ASSERT_TRUE(tmux.wait_for("Please contact System Control for access authority, ann"))
      << tmux.pane();
  ASSERT_TRUE(tmux.wait_for("exit=0")) << tmux.pane();
  EXPECT_NE(tmux.pane().find("status: \"NO SCREEN OK\""), std::string::npos) << tmux.pane();
}

}  // namespace
