// The program as a process on a home folder of its own: parsing, the error
// line and exit codes, and finding or starting the daemon.
#include "cli/entry.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "cli/process_test_support.hpp"

namespace tidewharf::cli {
namespace {

namespace fs = std::filesystem;
using test::CliHome;
using test::error_line;
using test::eventually;

// The parent folder is created first, because the data folder of a fresh home does not exist until
// something makes it. The stream is a temporary and closes at the end of the statement, so the
// text is in the file before a program starts.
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
  // The three cases are no command at all, a group without its subcommand, and `cont`, which shows
  // that a shortened command name is not accepted.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"system"}, {"cont"}}) {
    auto run = home.run(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Usage: tidewharf"), std::string::npos) << run.err;
  }
  // None of these touches the data folder, let alone starts a daemon.
  EXPECT_FALSE(fs::exists(home.data_dir()));
}

// The run has no terminal on its standard streams, so the refusal is reached without any override
// variable. The whole error text is compared, which also shows that this failure is not printed as
// a JSON line.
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
  // The global --host names a different id from the one being stored. The reply and the file must
  // both carry `h2`.
  auto use = home.run({"--host", "ignored", "host", "use", "h2"});
  EXPECT_EQ(use.status, 0) << use.err;
  EXPECT_EQ(use.out, "{\"hostId\":\"h2\",\"source\":\"sticky\"}\n");
  // Compared byte for byte: two spaces of indent and no newline at the end.
  EXPECT_EQ(testing::read_file(home.data_dir() / "tidewharf-cli.json"), "{\n  \"stickyHost\": \"h2\"\n}");

  // --host h1 does not override the stored host for this command, and --pretty does not change its
  // output.
  auto current = home.run({"--pretty", "--host", "h1", "host", "current"});
  EXPECT_EQ(current.out, "{\"hostId\":\"h2\",\"source\":\"sticky\"}\n");
  // The environment variable outranks the stored host, and the reported source changes with it.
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
  // The cases also fix the order of the checks. `nope` with the arguments `x` gives a JSON error
  // and not an unknown name, so the arguments are parsed first. A `_confirm` holding the text
  // `yes` does not count as a confirmation. `LIST_IMAGE` shows that names are case-sensitive. The
  // prune carries --yes, so it gets past the confirmation and fails on its filter.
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
    // The wording comes from the JSON parser, so it only has to be present. The case's own
    // expected message is left empty.
    if (c.code == "json_error") {
      EXPECT_FALSE(line.value("message", "").empty());
    } else {
      EXPECT_EQ(line.value("message", ""), c.message);
    }
  }
}

TEST(CliProcess, DaemonThatCannotStartEndsWithExitCode3AndNoLock) {
  CliHome home;
  // A path inside the fresh home where nothing exists, so the start itself fails with the system's
  // error for a missing file.
  home.set_env("TIDEWHARF_DAEMON_BIN", (home.path() / "no-such-daemon").string());
  auto run = home.run({"container", "list"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  const auto line = error_line(run);
  EXPECT_EQ(line.value("code", ""), "daemon_start_failed");
  EXPECT_EQ(line.value("message", ""), "failed to start Tidewharf daemon: No such file or directory");
  // A lock left behind would look like another starter at work and hold up the next command.
  EXPECT_FALSE(fs::exists(home.data_dir() / "daemon-start.lock"));
}

TEST(CliProcess, DaemonThatNeverAnswersIsNotRunning) {
  CliHome home;
  // This program starts without trouble and exits at once, never answering as a daemon. The start
  // therefore succeeds and the wait for an answer fails, which is a different error code from a
  // failed start under the same exit code 3.
  home.set_env("TIDEWHARF_DAEMON_BIN", "/bin/true");
  home.use_shipped_program();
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
  home.use_shipped_program();
  auto run = home.run({"system", "info"});
  // The command leaves the starting to the holder of the lock. As no daemon appears, it ends with
  // the code for one that is not running.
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
  // Exit code 3 is what the daemon failures above end with. The ping itself may fail with another
  // code on a machine without the tool, and that is no concern here.
  EXPECT_NE(first.status, 3) << first.err;
  const pid_t pid = home.discovered_pid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(platform::process_alive(pid));
  EXPECT_FALSE(fs::exists(home.data_dir() / "daemon-start.lock"));
  struct stat st {};
  ASSERT_EQ(::stat(home.data_dir().c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits. The folder holds the discovery
  // file with the daemon's token, so nobody but the owner may enter it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto second = home.run({"system", "ping", "127.0.0.1"});
  EXPECT_NE(second.status, 3) << second.err;
  // The same process id after the second command means that no new daemon replaced the first.
  EXPECT_EQ(home.discovered_pid(), pid);
}

TEST(CliProcess, StaleDiscoveryOfADeadDaemonIsReplaced) {
  CliHome home;
  // A port nobody listens on: the file's daemon is gone.
  write_text(home.data_dir() / "daemon-ipc.json",
             R"({"version":1,"pid":999999,"port":1,"token":"old","startedAt":"2026-01-01T00:00:00Z"})");
  // A stale start lock of a crashed starter is removed too.
  write_text(home.data_dir() / "daemon-start.lock", "pid=999999\n");
  // A minute in the past is old enough for the lock to count as abandoned. With a current time the
  // command would leave the start to the lock's holder.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  fs::last_write_time(home.data_dir() / "daemon-start.lock", old);
  auto run = home.run({"system", "ping", "127.0.0.1"});
  EXPECT_NE(run.status, 3) << run.err;
  const pid_t pid = home.discovered_pid();
  EXPECT_GT(pid, 0);
  // The process id from the prepared file must be gone, which shows that the file was rewritten
  // for the new daemon.
  EXPECT_NE(pid, 999999);
  EXPECT_FALSE(fs::exists(home.data_dir() / "daemon-start.lock"));
}

// A listener on 127.0.0.1 that is not the daemon: it records every byte a
// client sends it.
class StandInListener {
 public:
  StandInListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, so the system picks a free one. getsockname() below
    // reads back which one it was, and tests running side by side never compete for a fixed port.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen";
    }
    port_ = ntohs(addr.sin_port);
    // Started last, once the socket and the port are set, because the thread uses the socket from
    // its first step.
    thread_ = std::thread([this] { serve(); });
  }
  ~StandInListener() {
    // The order matters: the flag ends the loop, the join waits for the thread to leave it, and
    // only then is the socket closed. Closed earlier, its number could be reused while the thread
    // still polls it.
    done_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  std::string received() {
    // The thread may be appending at the same moment, so the text is copied out under the lock.
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    while (!done_) {
      pollfd p{fd_, POLLIN, 0};
      // The wait is cut into steps of 50 ms, so the loop sees the stop flag soon even if no client
      // ever connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      pollfd c{client, POLLIN, 0};
      char buffer[4096];
      // Reads until the client closes or stays silent for 500 ms. Clients are served one after the
      // other, and nothing is ever sent back to them.
      while (::poll(&c, 1, 500) > 0) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        // Taken only after the read has returned, so received() never has to wait for the network.
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(client);
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  // Set by the destroying thread and read by the serving one, hence atomic.
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

// A discovery file whose port some other process holds (the daemon died and
// its port was taken): the command never sends that listener the token; it
// starts a daemon of its own instead.
TEST(CliProcess, TheTokenGoesOnlyToTheProcessTheDiscoveryNames) {
  CliHome home;
  StandInListener stand_in;
  // The file names the parent of this test process, which is alive, while the port belongs to the
  // test process itself. A check that the named process merely exists would pass, so the command
  // has to find out who holds the port.
  write_text(home.data_dir() / "daemon-ipc.json",
             R"({"version":1,"pid":)" + std::to_string(::getppid()) + R"(,"port":)" +
                 std::to_string(stand_in.port()) + R"(,"token":"leaked-t0ken","startedAt":"2026-01-01T00:00:00Z"})");
  auto run = home.run({"system", "ping", "127.0.0.1"});
  EXPECT_NE(run.status, 3) << run.err;
  // The listener may have been contacted; what must not appear among the bytes it got is the
  // token.
  EXPECT_EQ(stand_in.received().find("leaked-t0ken"), std::string::npos) << stand_in.received();
  EXPECT_NE(home.discovered_pid(), ::getppid());
}

TEST(CliProcess, TwoCommandsAtOnceEndWithOneDaemon) {
  CliHome home;
  // start() returns while the command is still running, so the two overlap. The tags `a` and `b`
  // tell their results apart when they are waited for.
  const pid_t a = home.start({"system", "ping", "127.0.0.1"}, "a");
  const pid_t b = home.start({"system", "ping", "127.0.0.1"}, "b");
  const auto run_a = home.wait(a, "a");
  const auto run_b = home.wait(b, "b");
  EXPECT_NE(run_a.status, 3) << run_a.err;
  EXPECT_NE(run_b.status, 3) << run_b.err;
  const pid_t pid = home.discovered_pid();
  ASSERT_GT(pid, 0);
  // Both commands may briefly have brought up a daemon, so the count is given time to settle at
  // one before the exact check that the survivor is the one the discovery file names.
  EXPECT_TRUE(eventually([&] { return home.live_daemons().size() == 1; }));
  EXPECT_EQ(home.live_daemons(), std::vector<pid_t>{pid});
  EXPECT_FALSE(fs::exists(home.data_dir() / "daemon-start.lock"));
}

TEST(CliProcess, UnreadableSettingsFailEveryHostedCommand) {
  CliHome home;
  write_text(home.data_dir() / "tidewharf-cli.json", "{not json");
  // One command only reads the settings and the other would rewrite them. Both must stop at the
  // broken text.
  for (const auto& args : std::vector<std::vector<std::string>>{{"host", "current"}, {"host", "use", "x"}}) {
    auto run = home.run(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(error_line(run).value("code", ""), "json_error") << run.err;
  }
  // Nothing was written over the broken file.
  EXPECT_EQ(testing::read_file(home.data_dir() / "tidewharf-cli.json"), "{not json");
}

// A host id the daemon could not read is refused as a usage error (plain
// text, status 2) naming the rule, not the value, before any daemon is
// started or asked.
TEST(CliProcess, HostIdsOutsideVisibleAsciiAreUsageErrors) {
  CliHome home;
  // The first id carries a line break followed by what would be a header line of its own. The
  // second has letters outside ASCII and comes with a confirmed removal, which must not go ahead.
  // The third passes such an id as an argument of the command and not through --host.
  const std::vector<std::vector<std::string>> lines = {
      {"--host", "a\r\nX-Injected: 1", "container", "list"},
      {"--yes", "--host", "nas-\xc3\xbcn\xc3\xaf", "container", "remove", "victim"},
      {"host", "use", "nas-\xc3\xbcn\xc3\xaf"},
  };
  for (const auto& args : lines) {
    SCOPED_TRACE(args[1]);
    auto run = home.run(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("only tab and the characters 0x20 to 0x7E are allowed"), std::string::npos) << run.err;
    // These two bytes are the first non-ASCII letter of the id. Their absence shows that the
    // message does not repeat the refused value.
    EXPECT_EQ(run.err.find("\xc3\xbc"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("X-Injected"), std::string::npos) << run.err;
  }
  // The refused `host use` must not have stored anything either.
  EXPECT_FALSE(fs::exists(home.data_dir() / "tidewharf-cli.json"));
  EXPECT_FALSE(fs::exists(home.data_dir() / "daemon-ipc.json"));
}

}  // namespace
}  // namespace tidewharf::cli
