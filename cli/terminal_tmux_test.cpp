// `container terminal` as a user meets it: the built program in a window
// of a private tmux server, against a real container through a real daemon.
// The window is the console; its text, its size, the keys typed into it and
// the terminal mode before and after are the real ones.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "cli/engine_test_support.hpp"

namespace tidewharf::cli {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Single quotes for sh.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string run_capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// One window of a private tmux server running the program once, through
// a small script that keeps the terminal mode before and after, the
// program's pid, standard error and exit status in files.
class TmuxWindow {
 public:
  TmuxWindow(const test::CliHome& home, const std::vector<std::string>& args, const std::string& stty_first = "",
             const std::string& redirect = "")
      : dir_(home.path() / ("tmux-" + std::to_string(++count_))) {
    fs::create_directories(dir_);
    std::string program = quoted(::tidewharf::testing::program_path("tidewharf-patient").string());
    for (const auto& a : args) program += " " + quoted(a);
    const std::string d = quoted(dir_.string());
    std::ofstream(dir_ / "run.sh") << home.shell_exports() << (stty_first.empty() ? "" : "stty " + stty_first + "\n")
                                   << "stty -g > " << d << "/before\n"
                                   << "sh -c 'echo $$ > \"$0\"; exec \"$@\"' " << d << "/pid " << program
                                   << " " << redirect << " 2> " << d << "/err\n"
                                   << "echo $? > " << d << "/status.tmp\n"
                                   << "stty -g > " << d << "/after\n"
                                   << "mv " << d << "/status.tmp " << d << "/status\n"
                                   << "sleep 300\n";
    tmux("new-session -d -x 80 -y 24 " + quoted("sh " + quoted((dir_ / "run.sh").string())));
  }
  ~TmuxWindow() { tmux("kill-server"); }

  std::string tmux(const std::string& command) const {
    return run_capture("tmux -S " + quoted((dir_ / "sock").string()) + " " + command + " 2>&1");
  }
  std::string screen() const { return tmux("capture-pane -p"); }
  bool shows(const std::string& text, std::chrono::milliseconds limit = test::kPatience) const {
    return test::eventually([&] { return screen().find(text) != std::string::npos; }, limit);
  }
  void keys(const std::string& text) const { tmux("send-keys -l " + quoted(text)); }
  void key(const std::string& name) const { tmux("send-keys " + name); }

  pid_t pid() const {
    pid_t pid = 0;
    EXPECT_TRUE(test::eventually([&] { return std::ifstream(dir_ / "pid") >> pid && pid > 0; }));
    return pid;
  }
  // The exit status once the program ended.
  int status() const {
    int status = -1;
    EXPECT_TRUE(test::eventually([&] { return fs::exists(dir_ / "status"); })) << screen();
    std::ifstream(dir_ / "status") >> status;
    return status;
  }
  std::string file(const std::string& name) const { return ::tidewharf::testing::read_file(dir_ / name); }
  void expect_mode_restored() const { EXPECT_EQ(file("after"), file("before")); }

 private:
  static inline int count_ = 0;
  fs::path dir_;
};

class TerminalInTmux : public test::EngineCommands {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
    test::EngineCommands::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    container_ = make_container(test::unique("term"));
    ASSERT_EQ(engine("POST", "/containers/" + container_ + "/start").status, 204);
  }
  bool sleeping_in_container() {
    const auto top = engine("GET", "/containers/" + container_ + "/top");
    return top.body.find("sleep 31") != std::string::npos;
  }
  std::string container_;
};

TEST_F(TerminalInTmux, RelaysKeysSizeAndCtrlCUntilTheShellExits) {
  TmuxWindow window(home_, {"container", "terminal", container_});
  ASSERT_TRUE(window.shows("/ #")) << window.screen();

  window.keys("echo ec\"\"ho-ok; stty size\r");
  EXPECT_TRUE(window.shows("echo-ok")) << window.screen();
  EXPECT_TRUE(window.shows("24 80")) << window.screen();

  // The new size reaches the shell within a second.
  window.tmux("resize-window -x 100 -y 30");
  std::this_thread::sleep_for(1s);
  window.keys("clear; stty size\r");
  EXPECT_TRUE(window.shows("30 100")) << window.screen();

  // Ctrl-C stops what runs in the container, not the session.
  window.keys("sleep 31\r");
  ASSERT_TRUE(test::eventually([&] { return sleeping_in_container(); }));
  window.key("C-c");
  window.keys("echo after-$((40+2))\r");
  EXPECT_TRUE(window.shows("after-42", 10s)) << window.screen();
  EXPECT_TRUE(test::eventually([&] { return !sleeping_in_container(); }, 10s));

  window.keys("exit 3\r");
  EXPECT_EQ(window.status(), 3);
  EXPECT_EQ(window.file("err"), "");
  window.expect_mode_restored();
}

TEST_F(TerminalInTmux, InterruptFromOutsideEndsWith130AndRestoresTheMode) {
  // Echo off before: it stays off after.
  TmuxWindow window(home_, {"container", "terminal", container_}, "-echo");
  ASSERT_TRUE(window.shows("/ #")) << window.screen();
  ASSERT_EQ(::kill(window.pid(), SIGINT), 0);
  EXPECT_EQ(window.status(), 130);
  EXPECT_EQ(window.file("err"), "");
  window.expect_mode_restored();
  EXPECT_EQ(window.file("before").find(":8a3b:"), std::string::npos) << "echo was meant to be off";
}

// Without a console on standard output the command refuses before it looks
// for a daemon.
TEST(TerminalWithoutTty, StdoutToAFileIsRefusedWithoutADaemon) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
  test::CliHome home;
  const fs::path out = home.path() / "out.txt";
  TmuxWindow window(home, {"container", "terminal", "web"}, "", "> " + quoted(out.string()));
  EXPECT_EQ(window.status(), 1);
  EXPECT_EQ(window.file("err"), "container terminal requires a TTY on stdin and stdout\n");
  EXPECT_EQ(::tidewharf::testing::read_file(out), "");
  EXPECT_FALSE(fs::exists(home.data_dir() / "daemon-ipc.json"));
  EXPECT_TRUE(home.live_daemons().empty());
  window.expect_mode_restored();
}

}  // namespace
}  // namespace tidewharf::cli
