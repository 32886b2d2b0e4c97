// `container terminal` against the scripted stand-in daemon, for what the
// real daemon does not do on demand: refused upgrades, odd messages, exit
// codes. The built program runs on a pseudo-terminal of the test's own, so
// raw mode, the console's restoration and the exit status are the real ones.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "cli/process_test_support.hpp"
#include "testing/scripted_daemon.hpp"

namespace tidewharf::cli {
namespace {

using nlohmann::json;
using test::CliHome;
using testing::ScriptedDaemon;
using testing::WebSocketStep;
using Script = ScriptedDaemon::Script;
using Step = WebSocketStep::Kind;
using namespace std::chrono_literals;

const std::string kBase = "/v1/container/terminal:session?containerId=web&shell=%2Fbin%2Fsh";

// The program's console: a pseudo-terminal of 100 by 40.
class TerminalPty {
 public:
  TerminalPty() {
    winsize size{40, 100, 0, 0};
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) ADD_FAILURE() << std::strerror(errno);
    device_ = ::ttyname(slave_);
  }
  ~TerminalPty() {
    ::close(master_);
    ::close(slave_);
  }
  const std::string& device() const { return device_; }
  std::string mode() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave_, &t), 0);
    return std::string(reinterpret_cast<const char*>(&t), sizeof t);
  }
  bool raw() const {
    termios t{};
    return ::tcgetattr(slave_, &t) == 0 && (t.c_lflag & ICANON) == 0;
  }
  void type(const std::string& keys) const { EXPECT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
  void resize(unsigned short cols, unsigned short rows) const {
    winsize size{rows, cols, 0, 0};
    EXPECT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
  }
  // What the program wrote to the console so far.
  std::string output() const {
    std::string out;
    char buffer[4096];
    for (;;) {
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, 0) != 1) return out;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string device_;
};

Script upgrade(std::vector<WebSocketStep> steps) {
  Script script;
  script.websocket = std::move(steps);
  return script;
}

Script refusal(unsigned status, std::string body) {
  Script script;
  script.status = status;
  script.content_type = "application/json";
  script.chunked = false;
  if (!body.empty()) script.steps.push_back({std::move(body)});
  return script;
}

struct Session {
  test::Run run;
  std::string console;                // what reached the pseudo-terminal
  std::vector<std::string> received;  // what the stand-in got, when it upgraded
};

class TerminalFaults : public ::testing::Test {
 protected:
  Session run_terminal(Script script, std::vector<std::string> extra = {}, bool stderr_on_console = false) {
    const bool upgrades = script.websocket.has_value();
    daemon_.play(std::move(script));
    home_.use_terminal(pty_.device(), stderr_on_console);
    std::vector<std::string> args = {"container", "terminal", "web"};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string before = pty_.mode();
    Session session;
    session.run = home_.wait(home_.start(args));
    session.console = pty_.output();
    EXPECT_EQ(pty_.mode(), before) << "the console mode was not restored";
    if (upgrades) {
      EXPECT_TRUE(daemon_.wait_for_websocket_sessions(++sessions_));
      session.received = daemon_.websocket_sessions().back();
    }
    return session;
  }

  CliHome home_;
  ScriptedDaemon daemon_{home_.data_dir()};
  TerminalPty pty_;
  std::size_t sessions_ = 0;
};

TEST_F(TerminalFaults, RefusedUpgradesLeaveTheConsoleAlone) {
  struct Case {
    unsigned status;
    std::string body;
    int exit_code;
    std::string code;
    std::string message;
  };
  const std::string rejected = "terminal session upgrade rejected with status ";
  const Case cases[] = {
      {401, R"({"error":"unauthorized"})", 3, "daemon_handshake_failed",
       "daemon handshake failed: " + rejected + "401 Unauthorized"},
      {403, "", 3, "daemon_handshake_failed", "daemon handshake failed: " + rejected + "403 Forbidden"},
      {500, "", 1, "stream_error",
       "stream ended with error: code=http_500 message=" + rejected + "500 Internal Server Error"},
      {500, R"({"error":"exec failed"})", 1, "stream_error", "stream ended with error: code=http_500 message=exec failed"},
      {404, R"({"error":{"code":"container_not_found","message":"No such container: web"}})", 1, "stream_error",
       "stream ended with error: code=container_not_found message=No such container: web"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    const auto session = run_terminal(refusal(c.status, c.body));
    EXPECT_EQ(session.run.status, c.exit_code);
    EXPECT_EQ(test::error_line(session.run), (json{{"code", c.code}, {"message", c.message}}));
    EXPECT_EQ(session.console, "");
  }
}

TEST_F(TerminalFaults, SessionEndsByTheDaemonsMessages) {
  struct Case {
    std::string name;
    std::vector<WebSocketStep> steps;
    int exit_code;
    std::string error;  // the message of the error line, none when empty
  };
  const Case cases[] = {
      {"exit 0", {{Step::Text, R"({"type":"exit","code":0})"}}, 0, ""},
      {"exit 2", {{Step::Text, R"({"code":2,"type":"exit"})"}}, 2, ""},
      {"exit beyond 32 bits", {{Step::Text, R"({"type":"exit","code":4294967296})"}}, 1, ""},
      {"close before exit", {{Step::Close, ""}}, 0, ""},
      {"end before exit", {{Step::Drop, ""}}, 0, ""},
      {"error message", {{Step::Text, R"({"type":"error","code":"session_io_error","message":"gone","details":1})"}}, 1,
       "stream ended with error: code=session_io_error message=gone"},
      {"binary message", {{Step::Binary, "ls"}}, 1, "binary websocket frames are not supported"},
      {"missing padding", {{Step::Text, R"({"type":"stdout","data":"aGk"})"}}, 1,
       "invalid terminal payload: invalid length"},
      {"unknown message", {{Step::Text, R"({"type":"stdin","data":""})"}}, 1,
       "unknown variant `stdin`, expected one of `stdout`, `stderr`, `exit`, `error` at line 1 column 26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto session = run_terminal(upgrade(c.steps));
    EXPECT_EQ(session.run.status, c.exit_code) << session.run.err;
    if (c.error.empty()) {
      EXPECT_EQ(session.run.err, "");
    } else {
      EXPECT_EQ(test::error_line(session.run)["message"], c.error);
    }
    // The session closes its end, except after the daemon's own end.
    if (c.steps.front().kind != Step::Close && c.steps.front().kind != Step::Drop) {
      EXPECT_EQ(session.received, std::vector<std::string>{"close"});
    }
  }
}

TEST_F(TerminalFaults, RelaysOutputPingsAndTheRequest) {
  const auto session = run_terminal(upgrade({
                                        {Step::Text, R"({"type":"stdout","data":"b25lIA=="})"},
                                        {Step::Text, R"({"type":"stderr","data":"dHdvIA=="})"},
                                        {Step::Ping, "beat"},
                                        {Step::Text, R"({"type":"stdout","data":"dGhyZWU="})"},
                                        {Step::Text, R"({"type":"exit","code":0})"},
                                    }),
                                    {"--user", "dev ops", "--host", "h1"}, true);
  EXPECT_EQ(session.run.status, 0);
  // Both streams reach the console in the order they came, bytes unchanged.
  EXPECT_EQ(session.console, "one two three");
  EXPECT_EQ(session.received, (std::vector<std::string>{"pong:beat", "close"}));
  const auto request = daemon_.posts().back();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, kBase + "&cols=100&rows=40&user=dev+ops");
  const std::string head = request.head + "\r\n";
  EXPECT_NE(head.find("\r\nAuthorization: Bearer scripted-daemon-token\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-Tidewharf-Host: h1\r\n"), std::string::npos) << head;
}

TEST_F(TerminalFaults, ForwardsKeysAndSizeChanges) {
  daemon_.play(upgrade({
      {Step::AwaitText, "\"input\""},
      {Step::AwaitText, "\"resize\""},
      {Step::Text, R"({"type":"exit","code":0})"},
  }));
  home_.use_terminal(pty_.device());
  const pid_t pid = home_.start({"container", "terminal", "web"});
  ASSERT_TRUE(test::eventually([&] { return pty_.raw(); }));
  pty_.type("ls\r\x03");
  // Once input came, the size polling has its starting size: a change
  // before that would not count as one.
  ASSERT_TRUE(daemon_.wait_for_websocket_record("\"input\""));
  pty_.resize(120, 50);
  const auto run = home_.wait(pid);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(daemon_.wait_for_websocket_sessions(1));
  EXPECT_EQ(daemon_.websocket_sessions().back(),
            (std::vector<std::string>{R"(text:{"type":"input","data":"bHMNAw=="})",
                                      R"(text:{"type":"resize","cols":120,"rows":50})", "close"}));
  EXPECT_EQ(daemon_.posts().back().target, kBase + "&cols=100&rows=40");
}

TEST_F(TerminalFaults, ForcedTerminalUses80By24AndStillNeedsAConsole) {
  home_.set_env("TIDEWHARF_FORCE_TTY_TEST", "");
  // On a console: the size is fixed, so a change is never sent.
  daemon_.play(upgrade({{Step::AwaitText, "\"input\""}, {Step::Text, R"({"type":"exit","code":0})"}}));
  home_.use_terminal(pty_.device());
  const pid_t pid = home_.start({"container", "terminal", "web"});
  ASSERT_TRUE(test::eventually([&] { return pty_.raw(); }));
  pty_.resize(120, 50);
  // Long enough for two polls of the size.
  std::this_thread::sleep_for(600ms);
  pty_.type("x");
  const auto run = home_.wait(pid);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(daemon_.wait_for_websocket_sessions(1));
  EXPECT_EQ(daemon_.websocket_sessions().back(),
            (std::vector<std::string>{R"(text:{"type":"input","data":"eA=="})", "close"}));
  EXPECT_EQ(daemon_.posts().back().target, kBase + "&cols=80&rows=24");

  // Without one: connected, then io_error, and the connection dropped
  // without a Close.
  CliHome bare;
  bare.set_env("TIDEWHARF_FORCE_TTY_TEST", "1");
  ScriptedDaemon bare_daemon(bare.data_dir());
  bare_daemon.play(upgrade({}));
  const auto failed = bare.run({"container", "terminal", "web"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(test::error_line(failed)["code"], "io_error");
  ASSERT_TRUE(bare_daemon.wait_for_websocket_sessions(1));
  EXPECT_EQ(bare_daemon.websocket_sessions().back(), std::vector<std::string>{"end"});
  EXPECT_EQ(bare_daemon.posts().back().target, kBase + "&cols=80&rows=24");
}

}  // namespace
}  // namespace tidewharf::cli
