// The program as a process on a home folder of its own: parsing, the error
// line and exit codes, and finding or starting the daemon.
#include "cli/entry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "cli/process_test_support.hpp"

namespace tidewharf::cli {
namespace {

namespace fs = std::filesystem;
using test::CliHome;
using test::error_line;
using test::eventually;

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(CliProcess, VersionHelpAndUsageErrors) {
  CliHome home;
  auto version = home.run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tidewharf 0.1.0\n");
  EXPECT_EQ(version.err, "");
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"system"}, {"cont"}}) {
    auto run = home.run(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Usage: tidewharf"), std::string::npos) << run.err;
  }
  // None of these touches the data folder, let alone starts a daemon.
  EXPECT_FALSE(fs::exists(home.data_dir()));
}

TEST(CliProcess, TerminalWithoutConsoleIsAPlainLineAndStartsNothing) {
  CliHome home;
  auto run = home.run({"container", "terminal", "web"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "container terminal requires a TTY on stdin and stdout\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(home.data_dir() / "daemon-ipc.json"));
}

TEST(CliProcess, HostCommandsNeedNoDaemon) {
  CliHome home;
  auto use = home.run({"--host", "ignored", "host", "use", "h2"});
  EXPECT_EQ(use.status, 0) << use.err;
  EXPECT_EQ(use.out, "{\"hostId\":\"h2\",\"source\":\"sticky\"}\n");
  EXPECT_EQ(testing::read_file(home.data_dir() / "tidewharf-cli.json"), "{\n  \"stickyHost\": \"h2\"\n}");

  auto current = home.run({"--pretty", "--host", "h1", "host", "current"});
  EXPECT_EQ(current.out, "{\"hostId\":\"h2\",\"source\":\"sticky\"}\n");
  home.set_env("TIDEWHARF_HOST", "envhost");
  current = home.run({"host", "current"});
  EXPECT_EQ(current.out, "{\"hostId\":\"envhost\",\"source\":\"env\"}\n");
  EXPECT_FALSE(fs::exists(home.data_dir() / "daemon-ipc.json"));
  EXPECT_TRUE(home.live_daemons().empty());
}

TEST(CliProcess, ChecksBeforeAnyRequestFailWithTheirErrorLine) {
  CliHome home;
  struct Case {
    std::vector<std::string> args;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"call", "remove_image", "{\"image\":\"a\"}"}, "confirmation_required",
       "confirmation required for destructive command"},
      {{"call", "remove_image", "{\"image\":\"a\",\"_confirm\":\"yes\"}"}, "confirmation_required",
       "confirmation required for destructive command"},
      {{"call", "LIST_IMAGE", "{}"}, "unknown_rpc", "unknown rpc: LIST_IMAGE"},
      {{"call", "follow_logs", "{}"}, "unknown_rpc", "unknown rpc: follow_logs"},
      {{"call", "nope", "x"}, "json_error", ""},
      {{"container", "remove", "web"}, "confirmation_required", "confirmation required for destructive command"},
      {{"volume", "prune", "--yes", "--filter", "novalue"}, "other_error", "expected KEY=VALUE, got `novalue`"},
      {{"container", "create", "web", "nginx", "--config", "[1]"}, "other_error",
       "container config must be a JSON object"},
  };
  for (const auto& c : cases) {
    auto run = home.run(c.args);
    EXPECT_EQ(run.status, 1) << c.args[0];
    EXPECT_EQ(run.out, "");
    const auto line = error_line(run);
    EXPECT_EQ(line.value("code", ""), c.code) << run.err;
    if (c.code == "json_error") {
      EXPECT_FALSE(line.value("message", "").empty());
    } else {
      EXPECT_EQ(line.value("message", ""), c.message);
    }
  }
}

TEST(CliProcess, DaemonThatCannotStartEndsWithExitCode3AndNoLock) {
  CliHome home;
  home.set_env("TIDEWHARF_DAEMON_BIN", (home.path() / "no-such-daemon").string());
  auto run = home.run({"container", "list"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  const auto line = error_line(run);
  EXPECT_EQ(line.value("code", ""), "daemon_start_failed");
  EXPECT_EQ(line.value("message", ""), "failed to start Tidewharf daemon: No such file or directory");
  EXPECT_FALSE(fs::exists(home.data_dir() / "daemon-start.lock"));
}

TEST(CliProcess, DaemonThatNeverAnswersIsNotRunning) {
  CliHome home;
  home.set_env("TIDEWHARF_DAEMON_BIN", "/bin/true");
  home.set_env("TIDEWHARF_CLI_DAEMON_START_WAIT_MS", "300");
  auto run = home.run({"system", "df"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "{\"code\":\"daemon_not_running\",\"message\":\"Tidewharf daemon is not running\"}\n");
  EXPECT_FALSE(fs::exists(home.data_dir() / "daemon-start.lock"));
}

TEST(CliProcess, FreshLockOfAnotherStarterStartsNothing) {
  CliHome home;
  write_text(home.data_dir() / "daemon-start.lock", "pid=1\n");
  // Dated ahead, so it stays fresh however slowly the program starts.
  fs::last_write_time(home.data_dir() / "daemon-start.lock",
                      fs::file_time_type::clock::now() + std::chrono::hours(1));
  home.set_env("TIDEWHARF_CLI_DAEMON_START_WAIT_MS", "300");
  auto run = home.run({"system", "info"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(error_line(run).value("code", ""), "daemon_not_running");
  EXPECT_TRUE(home.live_daemons().empty());
  // Not ours: it stays.
  EXPECT_TRUE(fs::exists(home.data_dir() / "daemon-start.lock"));
}

// The first command starts the daemon (whatever the daemon answers to the
// call itself); a second command reuses it.
TEST(CliProcess, StartsTheDaemonOnceAndReusesIt) {
  CliHome home;
  auto first = home.run({"system", "ping", "127.0.0.1"});
  EXPECT_NE(first.status, 3) << first.err;
  const pid_t pid = home.discovered_pid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(platform::process_alive(pid));
  EXPECT_FALSE(fs::exists(home.data_dir() / "daemon-start.lock"));
  struct stat st {};
  ASSERT_EQ(::stat(home.data_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto second = home.run({"system", "ping", "127.0.0.1"});
  EXPECT_NE(second.status, 3) << second.err;
  EXPECT_EQ(home.discovered_pid(), pid);
}

TEST(CliProcess, StaleDiscoveryOfADeadDaemonIsReplaced) {
  CliHome home;
  // A port nobody listens on: the file's daemon is gone.
  write_text(home.data_dir() / "daemon-ipc.json",
             R"({"version":1,"pid":999999,"port":1,"token":"old","startedAt":"2026-01-01T00:00:00Z"})");
  // A stale start lock of a crashed starter is removed too.
  write_text(home.data_dir() / "daemon-start.lock", "pid=999999\n");
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  fs::last_write_time(home.data_dir() / "daemon-start.lock", old);
  auto run = home.run({"system", "ping", "127.0.0.1"});
  EXPECT_NE(run.status, 3) << run.err;
  const pid_t pid = home.discovered_pid();
  EXPECT_GT(pid, 0);
  EXPECT_NE(pid, 999999);
  EXPECT_FALSE(fs::exists(home.data_dir() / "daemon-start.lock"));
}

TEST(CliProcess, TwoCommandsAtOnceEndWithOneDaemon) {
  CliHome home;
  const pid_t a = home.start({"system", "ping", "127.0.0.1"}, "a");
  const pid_t b = home.start({"system", "ping", "127.0.0.1"}, "b");
  const auto run_a = home.wait(a, "a");
  const auto run_b = home.wait(b, "b");
  EXPECT_NE(run_a.status, 3) << run_a.err;
  EXPECT_NE(run_b.status, 3) << run_b.err;
  const pid_t pid = home.discovered_pid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(eventually([&] { return home.live_daemons().size() == 1; }));
  EXPECT_EQ(home.live_daemons(), std::vector<pid_t>{pid});
  EXPECT_FALSE(fs::exists(home.data_dir() / "daemon-start.lock"));
}

TEST(CliProcess, UnreadableSettingsFailEveryHostedCommand) {
  CliHome home;
  write_text(home.data_dir() / "tidewharf-cli.json", "{not json");
  for (const auto& args : std::vector<std::vector<std::string>>{{"host", "current"}, {"host", "use", "x"}}) {
    auto run = home.run(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(error_line(run).value("code", ""), "json_error") << run.err;
  }
  // Nothing was written over the broken file.
  EXPECT_EQ(testing::read_file(home.data_dir() / "tidewharf-cli.json"), "{not json");
}

TEST(CliProcess, HostWithControlCharactersIsRefusedBeforeItIsSent) {
  CliHome home;
  auto run = home.run({"--host", "a\r\nX-Injected: 1", "container", "list"});
  EXPECT_EQ(run.status, 1);
  const auto line = error_line(run);
  EXPECT_EQ(line.value("code", ""), "other_error");
  EXPECT_EQ(line.value("message", "").rfind("invalid host header: ", 0), 0u) << run.err;
}

}  // namespace
}  // namespace tidewharf::cli
