// The daemon as a process: started on a temporary data folder, observed
// through its files, its port and its exit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/rpc/daemon_client.hpp"
#include "daemon/router_test_support.hpp"
#include "daemon/served_daemon_test_support.hpp"
#include "daemon/spawned_daemon_test_support.hpp"
#include "ipc_types/container_stream.hpp"
#include "platform/process.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/raw_connection.hpp"
#include "testing/seeded_tasks.hpp"
#include "testing/test_engine.hpp"
#include "testing/websocket_client.hpp"

extern char** environ;

namespace tidewharf::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_support::Daemon;
using test_support::eventually;
using test_support::kPatience;
using test_support::read_discovery;

// One HTTP/1.1 request with "Connection: close"; answers the status line's
// code and the body.
struct Answer {
  int status = 0;
  std::string body;
};
Answer http_get(std::uint16_t port, const std::string& path, std::optional<std::string> token) {
  Answer answer;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return answer;
  }
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (token) request += "Authorization: Bearer " + *token + "\r\n";
  request += "\r\n";
  (void)!::write(fd, request.data(), request.size());
  std::string raw;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) raw.append(buf, static_cast<size_t>(n));
  ::close(fd);
  if (raw.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::stoi(raw.substr(9, 3));
  if (auto split = raw.find("\r\n\r\n"); split != std::string::npos) answer.body = raw.substr(split + 4);
  return answer;
}

// No idle end unless a test asks for one.
const std::map<std::string, std::optional<std::string>> kStayUp = {{"TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS", "3600000"}};

TEST(DaemonProcess, PublishesItsEndpointAndAnswersPingOnlyWithTheToken) {
  testing::TempDir dir("tw-daemon");
  Daemon daemon(dir.path(), kStayUp, dir / "stderr");
  std::optional<nlohmann::json> discovery;
  ASSERT_TRUE(eventually([&] { return (discovery = read_discovery(dir.path())).has_value(); }))
      << daemon.stderr_text();

  struct stat st {};
  ASSERT_EQ(::stat((dir / "daemon-ipc.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ((*discovery)["version"], 1);
  EXPECT_EQ((*discovery)["pid"], daemon.pid());
  EXPECT_TRUE(platform::process_alive((*discovery)["pid"].get<pid_t>()));
  EXPECT_EQ((*discovery)["serverKind"], "daemon");
  EXPECT_EQ(testing::read_file(dir / "daemon.lock"), std::to_string(daemon.pid()) + "\n");
  const auto port = (*discovery)["port"].get<std::uint16_t>();
  const auto token = (*discovery)["token"].get<std::string>();
  EXPECT_GE(token.size(), 32u);

  const auto ping = http_get(port, "/_ipc/ping", token);
  EXPECT_EQ(ping.status, 200);
  const auto body = nlohmann::ordered_json::parse(ping.body);
  EXPECT_EQ(body["pid"], daemon.pid());
  EXPECT_EQ(body["startedAt"].get<std::string>(), (*discovery)["startedAt"].get<std::string>());
  EXPECT_EQ(http_get(port, "/_ipc/ping", token + "x").status, 401);
  EXPECT_EQ(http_get(port, "/_ipc/ping", std::nullopt).status, 401);
  EXPECT_EQ(http_get(port, "/v1/call/list_container", token).status, 405);
  EXPECT_EQ(http_get(port, "/no/such/route", std::nullopt).status, 404);

  // The client's ping: the listener is the pid the discovery file names.
  auto client = core::rpc::build_daemon_http_client(
      {.port = port, .token = token, .pid = (*discovery)["pid"].get<std::uint32_t>()});
  EXPECT_EQ(testing::run_async(core::rpc::ping_daemon_endpoint(*client)).pid, static_cast<std::uint32_t>(daemon.pid()));

  // Ctrl-C (SIGINT) ends it cleanly: status 0, nothing on stderr (but the
  // alert watcher's word that no engine answers), both files gone.
  daemon.signal(SIGINT);
  EXPECT_EQ(daemon.wait_exit(), 0);
  EXPECT_EQ(daemon.stderr_besides_alert_watch(), "");
  EXPECT_FALSE(fs::exists(dir / "daemon-ipc.json"));
  EXPECT_FALSE(fs::exists(dir / "daemon.lock"));
}

TEST(DaemonProcess, ACallThroughTheRouterListsTheTestEnginesContainers) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  const std::string name = "tw-daemon-list-" + std::to_string(::getpid());
  auto created = testing::engine_request(engine, "POST", "/containers/create?name=" + name,
                                         R"({"Image":"tidewharf-test:latest","Cmd":["true"]})");
  ASSERT_EQ(created.status, 201) << created.body;

  testing::TempDir dir("tw-daemon");
  test_support::write_local_engine_settings(dir.path(), engine.socket_path);
  Daemon daemon(dir.path(), kStayUp, dir / "stderr");
  std::optional<nlohmann::json> discovery;
  ASSERT_TRUE(eventually([&] { return (discovery = read_discovery(dir.path())).has_value(); }))
      << daemon.stderr_text();
  auto client = core::rpc::build_daemon_http_client({.port = (*discovery)["port"].get<std::uint16_t>(),
                                                     .token = (*discovery)["token"].get<std::string>(),
                                                     .pid = (*discovery)["pid"].get<std::uint32_t>()});
  const auto listed = testing::run_async(core::rpc::call_daemon_rpc<nlohmann::json>(
      *client, "list_container", {{"params", {{"all", true}}}, {"confirm", false}}));
  ASSERT_TRUE(listed.is_array()) << listed.dump();
  bool found = false;
  for (const auto& c : listed) found = found || c["Names"] == nlohmann::json::array({name});
  EXPECT_TRUE(found) << listed.dump().substr(0, 400);

  daemon.signal(SIGINT);
  EXPECT_EQ(daemon.wait_exit(), 0);
  testing::engine_request(engine, "DELETE", "/containers/" + name + "?force=true");
}

// Keeps `size` connections to the port open without a word, opening a new
// one (after a moment) for each the server closes, until destroyed: a
// local user holding as many connections without the token as it can.
class SilentCrowd {
 public:
  SilentCrowd(std::uint16_t port, std::size_t size) : port_(port), fds_(size, -1) {
    thread_ = std::thread([this] { run(); });
  }
  ~SilentCrowd() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  // How many connections it has opened, and how many of them the server
  // has closed, so far.
  int opened() const { return opened_.load(); }
  int closed_by_server() const { return closed_.load(); }

 private:
  int open_one() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return fd;
  }
  void run() {
    std::vector<std::chrono::steady_clock::time_point> reopen(fds_.size());
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      std::vector<pollfd> watched;
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (fds_[i] < 0 && now >= reopen[i]) {
          fds_[i] = open_one();
          ++opened_;
        }
        if (fds_[i] >= 0) watched.push_back({.fd = fds_[i], .events = POLLIN, .revents = 0});
      }
      if (::poll(watched.data(), watched.size(), 50) <= 0) continue;
      for (const pollfd& p : watched) {
        if (!p.revents) continue;
        char byte;
        if (::read(p.fd, &byte, 1) > 0) continue;
        for (std::size_t i = 0; i < fds_.size(); ++i) {
          if (fds_[i] != p.fd) continue;
          ::close(fds_[i]);
          fds_[i] = -1;
          reopen[i] = now + 100ms;
          ++closed_;
        }
      }
    }
  }

  std::uint16_t port_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::atomic<int> opened_{0};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

std::size_t open_descriptors(pid_t pid) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++count;
  return count;
}

// One GET with the token whose answer must come by `deadline`; its status,
// 0 when none came.
int ping_by(std::uint16_t port, const std::string& token, std::chrono::steady_clock::time_point deadline) {
  testing::RawConnection client(port);
  client.send("GET /_ipc/ping HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n");
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const std::string answer = client.read(std::max(left, 0ms), testing::RawConnection::whole_answer);
  return answer.starts_with("HTTP/1.1 ") ? std::stoi(answer.substr(9, 3)) : 0;
}

// A daemon short of descriptors, with 200 connections held open by a
// caller without the token (each one it closes opened again), keeps
// answering those who have it: the connections not yet authorised are
// bounded, so with 160 descriptors its calls and its own workers still
// find some; with fewer than that bound takes, running out makes it close
// one of them to take in the next connection, so a caller with the token
// gets in before any of them has timed out.
TEST(DaemonProcess, ConnectionsWithoutTheTokenLeaveTheDaemonToItsCallers) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  struct Row {
    rlim_t descriptors;
    // Below the bound the daemon itself runs out of descriptors. The
    // sanitizer's check of a polymorphic pointer then fails for want of the
    // pipe it probes memory with, and reports what is no fault: that check
    // is left out for this daemon.
    bool runs_out;
  };
  for (const Row row : {Row{160, false}, Row{40, true}}) {
    SCOPED_TRACE(row.descriptors);
    testing::TempDir dir("tw-daemon");
    test_support::write_local_engine_settings(dir.path(), engine.socket_path);
    auto env = kStayUp;
    if (row.runs_out) {
      std::ofstream(dir / "ubsan.supp") << "vptr:*\n";
      const char* ubsan = std::getenv("UBSAN_OPTIONS");
      env["UBSAN_OPTIONS"] = std::string(ubsan ? ubsan : "") + ":suppressions=" + (dir / "ubsan.supp").string();
    }
    Daemon daemon(dir.path(), env, dir / "stderr");
    const rlimit limit{.rlim_cur = row.descriptors, .rlim_max = row.descriptors};
    ASSERT_EQ(::prlimit(daemon.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    std::optional<nlohmann::json> discovery;
    ASSERT_TRUE(eventually([&] { return (discovery = read_discovery(dir.path())).has_value(); }))
        << daemon.stderr_text();
    const auto port = (*discovery)["port"].get<std::uint16_t>();
    const auto token = (*discovery)["token"].get<std::string>();
    {
      // A stranger's connection times out after 10 s without a head.
      const auto none_timed_out = std::chrono::steady_clock::now() + 10s;
      SilentCrowd crowd(port, 200);
      ASSERT_TRUE(eventually([&] { return crowd.opened() >= 200; }));
      EXPECT_TRUE(daemon.running()) << daemon.stderr_text();
      EXPECT_EQ(ping_by(port, token, none_timed_out), 200);
      if (!row.runs_out) {
        ASSERT_TRUE(eventually([&] { return crowd.closed_by_server() >= 200; })) << daemon.stderr_text();
        EXPECT_LT(open_descriptors(daemon.pid()), 130u);
        auto client = core::rpc::build_daemon_http_client(
            {.port = port, .token = token, .pid = (*discovery)["pid"].get<std::uint32_t>()});
        const auto listed = testing::run_async(core::rpc::call_daemon_rpc<nlohmann::json>(
            *client, "list_container", {{"params", {{"all", true}}}, {"confirm", false}}));
        EXPECT_TRUE(listed.is_array()) << listed.dump().substr(0, 400);
        EXPECT_LT(open_descriptors(daemon.pid()), 130u);
      }
    }
    daemon.signal(SIGINT);
    EXPECT_EQ(daemon.wait_exit(), 0);
    if (!row.runs_out) {
      EXPECT_EQ(daemon.stderr_text().find("Too many open files"), std::string::npos) << daemon.stderr_text();
    }
  }
}

TEST(DaemonProcess, SecondDaemonOnTheSameFolderRefusesToStart) {
  testing::TempDir dir("tw-daemon");
  Daemon first(dir.path(), kStayUp, dir / "stderr1");
  ASSERT_TRUE(eventually([&] { return read_discovery(dir.path()).has_value(); })) << first.stderr_text();
  const std::string discovery = testing::read_file(dir / "daemon-ipc.json");

  Daemon second(dir.path(), kStayUp, dir / "stderr2");
  EXPECT_EQ(second.wait_exit(), 1);
  EXPECT_EQ(second.stderr_text(), "Error: tidewharf daemon already running\n");
  EXPECT_TRUE(first.running());
  EXPECT_EQ(testing::read_file(dir / "daemon.lock"), std::to_string(first.pid()) + "\n");
  EXPECT_EQ(testing::read_file(dir / "daemon-ipc.json"), discovery);

  first.signal(SIGTERM);
  EXPECT_EQ(first.wait_exit(), 0);
}

TEST(DaemonProcess, TwoDaemonsStartedTogetherLeaveExactlyOneRunning) {
  testing::TempDir dir("tw-daemon");
  Daemon a(dir.path(), kStayUp, dir / "stderr-a");
  Daemon b(dir.path(), kStayUp, dir / "stderr-b");
  std::optional<nlohmann::json> discovery;
  ASSERT_TRUE(eventually([&] { return (discovery = read_discovery(dir.path())).has_value(); }));
  // The loser ends on its own; the winner runs until told to stop.
  ASSERT_TRUE(eventually([&] { return !a.running() || !b.running(); }));
  Daemon& winner = a.running() ? a : b;
  Daemon& loser = a.running() ? b : a;
  EXPECT_EQ(loser.wait_exit(), 1);
  EXPECT_EQ(loser.stderr_text(), "Error: tidewharf daemon already running\n");
  EXPECT_TRUE(winner.running());
  EXPECT_EQ((*discovery)["pid"], winner.pid());
  winner.signal(SIGINT);
  EXPECT_EQ(winner.wait_exit(), 0);
}

TEST(DaemonProcess, StaleLockOfADeadDaemonIsReplaced) {
  testing::TempDir dir("tw-daemon");
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  std::ofstream(dir / "daemon.lock") << gone << "\n";

  Daemon daemon(dir.path(), kStayUp, dir / "stderr");
  std::optional<nlohmann::json> discovery;
  ASSERT_TRUE(eventually([&] { return (discovery = read_discovery(dir.path())).has_value(); }))
      << daemon.stderr_text();
  EXPECT_EQ((*discovery)["pid"], daemon.pid());
  EXPECT_EQ(testing::read_file(dir / "daemon.lock"), std::to_string(daemon.pid()) + "\n");
  daemon.signal(SIGINT);
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.stderr_text();
}

TEST(DaemonProcess, ShortIdleTimeoutEndsTheDaemonAndRemovesItsFiles) {
  testing::TempDir dir("tw-daemon");
  testing::disable_seeded_tasks(dir.path());
  Daemon daemon(dir.path(), {{"TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS", "300"}}, dir / "stderr");
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.stderr_text();
  EXPECT_EQ(daemon.stderr_besides_alert_watch(), "");
  EXPECT_TRUE(fs::exists(dir / "tidewharf.db"));
  EXPECT_FALSE(fs::exists(dir / "daemon-ipc.json"));
  EXPECT_FALSE(fs::exists(dir / "daemon.lock"));
}

// Enabled scheduled tasks keep the daemon up past its idle timeout; once
// they are switched off, the next poll lets go and the daemon idles out.
TEST(DaemonProcess, EnabledScheduledTasksKeepTheDaemonAwake) {
  testing::TempDir dir("tw-daemon");
  Daemon daemon(dir.path(), {{"TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS", "300"}}, dir / "stderr");
  std::optional<nlohmann::json> discovery;
  ASSERT_TRUE(eventually([&] { return (discovery = read_discovery(dir.path())).has_value(); }))
      << daemon.stderr_text();
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(daemon.running()) << daemon.stderr_text();
  for (const char* id : {"stats-aggregation-default", "stats-retention-prune-default", "image-upgrade-check-default"}) {
    const auto reply = test_support::exchange(
        (*discovery)["port"].get<std::uint16_t>(), boost::beast::http::verb::post, "/v1/call/scheduler_set_enabled",
        {{"Authorization", "Bearer " + (*discovery)["token"].get<std::string>()}, {"Content-Type", "application/json"}},
        nlohmann::json{{"taskId", id}, {"enabled", false}}.dump());
    ASSERT_EQ(reply.status, 200u) << reply.body;
  }
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.stderr_text();
}

// An open stream and an open terminal keep the daemon up past its idle
// timeout; the countdown starts when their clients go, and a Ctrl-C ends a
// daemon whose stream and terminal are still open, the terminal with a
// close frame.
TEST(DaemonProcess, OpenStreamsHoldOffTheIdleEndButNotTheStop) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  const std::string name = "tw-daemon-idle-" + std::to_string(::getpid());
  auto created = testing::engine_request(engine, "POST", "/containers/create?name=" + name,
                                         R"({"Image":"tidewharf-test:latest","Cmd":["sleep","120"]})");
  ASSERT_EQ(created.status, 201) << created.body;
  ASSERT_EQ(testing::engine_request(engine, "POST", "/containers/" + name + "/start").status, 204);

  auto run = [&](bool interrupt) {
    testing::TempDir dir("tw-daemon");
    test_support::write_local_engine_settings(dir.path(), engine.socket_path);
    testing::disable_seeded_tasks(dir.path());
    // No sampler: a pass in progress on the shared engine would stretch the
    // stop this test times.
    Daemon daemon(dir.path(), {{"TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS", "2000"}, {"TIDEWHARF_DAEMON_DISABLE_SAMPLING", "1"}},
                  dir / "stderr");
    std::optional<nlohmann::json> discovery;
    ASSERT_TRUE(eventually([&] { return (discovery = read_discovery(dir.path())).has_value(); }))
        << daemon.stderr_text();
    const core::rpc::DaemonClient client({.port = (*discovery)["port"].get<std::uint16_t>(),
                                          .token = (*discovery)["token"].get<std::string>(),
                                          .pid = (*discovery)["pid"].get<std::uint32_t>()});
    test_support::OpenStream<ipc::LogLine> stream(client, "/v1/container/logs:stream", {{"containerId", name}});
    ASSERT_TRUE(stream.opened()) << daemon.stderr_text();
    auto terminal = testing::WebSocketClient::open(
        (*discovery)["port"].get<std::uint16_t>(),
        "/v1/container/terminal:session?containerId=" + name + "&shell=sh&cols=80&rows=24",
        {{"Authorization", "Bearer " + (*discovery)["token"].get<std::string>()}, {"X-Tidewharf-Host", "LOCALHOST"}});
    ASSERT_TRUE(terminal) << daemon.stderr_text();
    std::this_thread::sleep_for(3500ms);
    ASSERT_TRUE(daemon.running()) << daemon.stderr_text();
    const auto from = std::chrono::steady_clock::now();
    if (interrupt) {
      daemon.signal(SIGINT);
      EXPECT_EQ(terminal->read_to_end().back().kind, "close");
    } else {
      stream.leave();
      terminal->close();
      terminal->read_to_end();
      terminal.reset();
    }
    EXPECT_EQ(daemon.wait_exit(), 0) << daemon.stderr_text();
    EXPECT_LT(std::chrono::steady_clock::now() - from, interrupt ? 5s : 3s);
  };
  run(false);
  run(true);
  testing::engine_request(engine, "DELETE", "/containers/" + name + "?force=true");
}

TEST(DaemonProcess, UnparsableIdleTimeoutIsAStartError) {
  testing::TempDir dir("tw-daemon");
  Daemon daemon(dir.path(), {{"TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS", "soon"}}, dir / "stderr");
  EXPECT_EQ(daemon.wait_exit(), 1);
  EXPECT_EQ(daemon.stderr_text(),
            "Error: invalid TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS value: soon\n\nCaused by:\n"
            "    invalid digit found in string\n");
  EXPECT_FALSE(fs::exists(dir / "daemon.lock"));
  EXPECT_FALSE(fs::exists(dir / "daemon-ipc.json"));
}

// Without HOME and XDG_DATA_HOME (and no folder given) there is no folder of
// the user's own: the daemon refuses rather than use a shared place.
TEST(DaemonProcess, WithoutAnyDataFolderItRefusesToStart) {
  testing::TempDir dir("tw-daemon");
  Daemon daemon(dir.path(),
                {{"TIDEWHARF_APP_DATA_DIR", std::nullopt}, {"HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}},
                dir / "stderr");
  EXPECT_EQ(daemon.wait_exit(), 1);
  EXPECT_EQ(daemon.stderr_text(), "Error: data_dir missing\n");
}

}  // namespace
}  // namespace tidewharf::daemon
