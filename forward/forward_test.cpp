#include "forward/forward.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <memory>
#include <vector>

#include "core/engine/client.hpp"
#include "platform/logging.hpp"
#include "testing/async.hpp"
#include "testing/other_user.hpp"
#include "testing/paths.hpp"
#include "testing/private_sshd.hpp"
#include "testing/raw_connection.hpp"
#include "testing/sshd_user_socket.hpp"
#include "testing/test_engine.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::forward {
namespace {

using testing::TestSshd;

ipc::RemoteClientConfig config_for(const TestSshd& sshd, std::string socket) {
  ipc::RemoteClientConfig config;
  config.username = sshd.user;
  config.address = "127.0.0.1";
  config.port = sshd.port;
  config.auth = ipc::Authentication::public_key(sshd.private_key("client_ed25519"));
  config.socket_path = std::move(socket);
  config.socket_path_explicit = true;
  return config;
}

HostKey pin_of(const TestSshd& sshd) {
  const auto [algorithm, fingerprint] = sshd.host_key("host_ed25519");
  return HostKey{algorithm, fingerprint};
}

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One HTTP/1.0 request to 127.0.0.1:port; the whole answer. With a limit,
// a socket that stays silent that long ends the answer there.
std::string http_get(std::uint16_t port, const std::string& target,
                     std::optional<std::chrono::seconds> limit = std::nullopt) {
  const int fd = connect_loopback(port);
  if (fd < 0) return "connect failed";
  if (limit) {
    const timeval tv{static_cast<time_t>(limit->count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  const std::string request = "GET " + target + " HTTP/1.0\r\nHost: docker\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[8192];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return reply;
}

// Messages until `stop` is seen or the channel ends, as words or error debug texts.
std::vector<std::string> read_reports(StatusChannel::Receiver& receiver, const std::string& stop) {
  std::vector<std::string> seen;
  while (auto message = receiver.receive_for(std::chrono::seconds(30))) {
    if (const auto* s = std::get_if<SshForwardStatus>(&*message)) {
      seen.emplace_back(status_word(*s));
    } else {
      seen.push_back(std::get<SshForwardError>(*message).debug());
    }
    if (seen.back().rfind(stop, 0) == 0) break;
  }
  return seen;
}

// Waits until the task has ended and released its session.
void drain(StatusChannel::Receiver& receiver) {
  while (receiver.receive_for(std::chrono::seconds(30))) {
  }
}

const std::string kListLabelled =
    "/containers/json?all=1&filters=%7B%22label%22%3A%5B%22tidewharf.test.remote%3Dmarker%22%5D%7D";

TEST(SshForward, ForwardsTheRemoteEngineUntilStopped) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  SshForward forward = create_forward(config_for(sshd, sshd.remote_socket), pin_of(sshd));
  EXPECT_GE(forward.local_port(), 30000);
  EXPECT_LE(forward.local_port(), 65534);
  EXPECT_EQ(forward_status(forward), SshForwardStatus::Init);
  EXPECT_EQ(forwarded_docker_url(forward), "http://127.0.0.1:" + std::to_string(forward.local_port()));

  auto receiver = start_forward(forward);
  EXPECT_EQ(read_reports(receiver, "forwarding"),
            (std::vector<std::string>{"init", "authenticating", "authenticated", "connecting", "connected",
                                      "forwarding"}));
  EXPECT_EQ(forward_status(forward), SshForwardStatus::Forwarding);

  const std::string listed = http_get(forward.local_port(), kListLabelled);
  EXPECT_NE(listed.find("200 OK"), std::string::npos) << listed;
  EXPECT_NE(listed.find("tidewharf-remote-marker"), std::string::npos) << listed;

  std::vector<std::future<std::string>> many;
  for (int i = 0; i < 20; ++i) {
    many.push_back(std::async(std::launch::async, [&] { return http_get(forward.local_port(), kListLabelled); }));
  }
  for (auto& f : many) EXPECT_NE(f.get().find("tidewharf-remote-marker"), std::string::npos);

  // A request still being copied when the stop comes.
  auto copying = std::async(std::launch::async, [&] { return http_get(forward.local_port(), "/events"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop_forward(forward);
  EXPECT_EQ(read_reports(receiver, "closed"), (std::vector<std::string>{"closed"}));
  drain(receiver);
  EXPECT_EQ(copying.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(forward_status(forward), SshForwardStatus::Closed);
  // The task's thread is over, so a program may exit now.
  ASSERT_TRUE(forward.task());
  EXPECT_TRUE(forward.task()->wait_ended(std::chrono::seconds(10)));
  try {
    stop_forward(forward);
    ADD_FAILURE() << "stopped twice";
  } catch (const SshSessionError& e) {
    EXPECT_STREQ(e.what(), "Forward is not running");
  }
}

// A client that keeps sending to a container's attached input but reads
// nothing back fills every buffer on the way and stalls its own connection;
// the other connections and the stop are not held up by it.
TEST(SshForward, AStalledConnectionHoldsUpNoOther) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  const testing::TestEngine remote{sshd.remote_socket, "unix://" + sshd.remote_socket};
  const std::string name = "tw-fwd-stall-" + std::to_string(::getpid());
  const std::string create = R"({"Image":"tidewharf-remote:latest","Cmd":["cat"],"OpenStdin":true,)"
                             R"("AttachStdin":true,"AttachStdout":true,"HostConfig":{"NetworkMode":"none"}})";
  ASSERT_EQ(testing::engine_request(remote, "POST", "/containers/create?name=" + name, create).status, 201);
  struct Removed {
    const testing::TestEngine& engine;
    std::string name;
    ~Removed() { testing::engine_request(engine, "DELETE", "/containers/" + name + "?force=true"); }
  } removed{remote, name};
  ASSERT_EQ(testing::engine_request(remote, "POST", "/containers/" + name + "/start").status, 204);

  SshForward forward = create_forward(config_for(sshd, sshd.remote_socket), pin_of(sshd));
  auto receiver = start_forward(forward);
  ASSERT_EQ(read_reports(receiver, "forwarding").back(), "forwarding");

  const int stalled = connect_loopback(forward.local_port());
  ASSERT_GE(stalled, 0);
  const std::string attach = "POST /containers/" + name +
                             "/attach?stream=1&stdin=1&stdout=1 HTTP/1.1\r\nHost: docker\r\n"
                             "Connection: Upgrade\r\nUpgrade: tcp\r\n\r\n";
  ASSERT_EQ(::send(stalled, attach.data(), attach.size(), MSG_NOSIGNAL), static_cast<ssize_t>(attach.size()));
  std::string head;
  char c = 0;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(stalled, &c, 1, 0) == 1) head += c;
  ASSERT_NE(head.find(" 101 "), std::string::npos) << head;
  // Written until nothing more goes for two seconds; never read.
  ::fcntl(stalled, F_SETFL, ::fcntl(stalled, F_GETFL) | O_NONBLOCK);
  const std::string chunk(64 * 1024, 'x');
  std::size_t sent = 0;
  auto last_progress = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - last_progress < std::chrono::seconds(2) && sent < (1u << 30)) {
    const ssize_t n = ::send(stalled, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      last_progress = std::chrono::steady_clock::now();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_LT(sent, 1u << 30) << "the attached container took everything";

  const auto asked = std::chrono::steady_clock::now();
  const std::string listed = http_get(forward.local_port(), kListLabelled, std::chrono::seconds(10));
  EXPECT_NE(listed.find("tidewharf-remote-marker"), std::string::npos) << listed;
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));

  stop_forward(forward);
  std::vector<std::string> seen;
  while (auto message = receiver.receive_for(std::chrono::seconds(10))) {
    if (const auto* step = std::get_if<SshForwardStatus>(&*message)) seen.emplace_back(status_word(*step));
    if (!seen.empty() && seen.back() == "closed") break;
  }
  EXPECT_EQ(seen, std::vector<std::string>{"closed"});
  ::close(stalled);
  drain(receiver);
}

// The far engine closes connections a client keeps open between its
// exchanges (it restarted, or ended a hang that held them, while another
// request waited on another channel): the forward closes their local ends
// as well, so the client sees them gone and its next call is answered on a
// new connection instead of waiting on one nobody will answer.
TEST(SshForward, ConnectionsTheFarEngineClosedCloseHereToo) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  testing::SshdUserSocket far(sshd, sshd.remote_socket);
  testing::LoopbackRelay& engine = far.relay();
  SshForward forward = create_forward(config_for(sshd, far.path()), pin_of(sshd));
  auto receiver = start_forward(forward);
  ASSERT_EQ(read_reports(receiver, "forwarding").back(), "forwarding");
  // Bounds for "does not hang", far below the engine client's own budget.
  constexpr auto kBound = std::chrono::seconds(15);
  core::engine::EngineClient client(core::engine::EngineEndpoint::tcp("127.0.0.1", forward.local_port()),
                                    {.timeout = std::chrono::seconds(20)});
  const std::string ping = "GET /_ping HTTP/1.1\r\nHost: docker\r\n\r\n";

  struct Case {
    const char* what;
    // Makes the far end close `kept`, a connection that has had an answer.
    std::function<void(testing::RawConnection& kept)> close_far_end;
  };
  const Case cases[] = {
      {"the engine restarts", [&](testing::RawConnection&) { engine.drop_connections(); }},
      {"a hang that held another request ends",
       [&](testing::RawConnection&) {
         engine.stall_at_request("/images/json");
         testing::RawConnection waiting(forward.local_port());
         waiting.send("GET /images/json HTTP/1.1\r\nHost: docker\r\n\r\n");
         ASSERT_TRUE(engine.wait_stalled(kBound));
         engine.set_stalled(false);
         // The request the hang held is never answered: its connection closes.
         EXPECT_EQ(waiting.read(kBound), "");
         EXPECT_TRUE(waiting.closed());
       }},
      {"the engine closes as a request comes",
       [&](testing::RawConnection& kept) {
         engine.drop_at_next_request();
         kept.send(ping);
       }},
  };
  for (const Case& c : cases) {
    testing::RawConnection kept(forward.local_port());
    kept.send(ping);
    ASSERT_NE(kept.read(kBound, testing::RawConnection::whole_answer).find(" 200 OK"), std::string::npos) << c.what;
    // The client's own kept connection goes the same way (but for the
    // last case, which drops only the one request).
    EXPECT_TRUE(testing::run_async(client.get_json("/version")).contains("ApiVersion")) << c.what;
    c.close_far_end(kept);
    EXPECT_EQ(kept.read(kBound), "") << c.what;
    EXPECT_TRUE(kept.closed()) << c.what;
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(testing::run_async(client.get_json("/info")).contains("ID")) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, kBound) << c.what;
  }
  stop_forward(forward);
  drain(receiver);
}

TEST(SshForward, FailuresAreReportedOnTheStatusChannel) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  {
    SshForward forward = create_forward(config_for(sshd, sshd.remote_socket), std::nullopt);
    auto receiver = start_forward(forward);
    const auto seen = read_reports(receiver, "HostKeyUntrusted");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "init");
    EXPECT_EQ(seen[1].rfind("HostKeyUntrusted { algorithm: \"ssh-ed25519\"", 0), 0u) << seen[1];
    drain(receiver);
  }
  {
    SshForward forward = create_forward(config_for(sshd, sshd.dir.string() + "/missing.sock"), pin_of(sshd));
    auto receiver = start_forward(forward);
    EXPECT_EQ(read_reports(receiver, "ChannelOpenFailed"),
              (std::vector<std::string>{"init", "authenticating", "authenticated", "connecting", "connected",
                                        "ChannelOpenFailed"}));
    drain(receiver);
  }
  {
    SshForward forward = create_forward(config_for(sshd, sshd.remote_socket), pin_of(sshd));
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(forward.local_port());
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    auto receiver = start_forward(forward);
    const auto seen = read_reports(receiver, "LocalPortNotAvailable");
    EXPECT_EQ(seen.back(), "LocalPortNotAvailable(\"" + std::to_string(forward.local_port()) + "\")");
    EXPECT_EQ(seen[seen.size() - 2], "connecting");
    drain(receiver);
    ::close(taken);
  }
  {
    ipc::RemoteClientConfig config = config_for(sshd, sshd.remote_socket);
    config.auth = ipc::Authentication::password("wrong");
    SshForward forward = create_forward(config, pin_of(sshd));
    auto receiver = start_forward(forward);
    EXPECT_EQ(read_reports(receiver, "AuthenticationFailed"),
              (std::vector<std::string>{"init", "authenticating", "AuthenticationFailed"}));
    drain(receiver);
  }
}

// A handle that goes while its task still connects leaves no thread
// detached: the exit's wait sees it end.
TEST(SshForward, AThreadOutlivingItsHandleIsWaitedForAtExit) {
  testing::SilentListener silent;
  ipc::RemoteClientConfig config;
  config.username = "nobody";
  config.address = "127.0.0.1";
  config.port = silent.port();
  config.auth = ipc::Authentication::password("unused");
  config.socket_path = "/var/run/docker.sock";
  ForwardLimits limits;
  limits.connect = std::chrono::milliseconds(1500);
  {
    SshForward forward = create_forward(config, std::nullopt, limits);
    auto receiver = start_forward(forward);
    ASSERT_EQ(read_reports(receiver, "init"), std::vector<std::string>{"init"});
  }
  EXPECT_EQ(retired_forward_threads(), 1u);
  EXPECT_TRUE(wait_forward_tasks_ended({}, std::chrono::seconds(10)).empty());
  EXPECT_EQ(retired_forward_threads(), 0u);
}

// The owner check, not a failing runuser: the same invocation first names
// its user, and the forward logs why it closed the connection.
TEST(SshForward, PeersOfAnotherUserGetNothing) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  if (::getuid() != 0) {
    if (testing::running_under_ci()) FAIL() << "needs root to connect as another user";
    GTEST_SKIP() << "needs root to connect as another user";
  }
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // Before the task starts, so no thread logs while the sinks change.
  const auto logger = platform::module_logger("forward::ssh");
  auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  log->set_pattern("%v");
  logger->sinks().push_back(log);

  SshForward forward = create_forward(config_for(sshd, sshd.remote_socket), pin_of(sshd));
  auto receiver = start_forward(forward);
  ASSERT_EQ(read_reports(receiver, "forwarding").back(), "forwarding");
  const testing::OtherUserAttempt attempt = testing::reach_port_as_nobody(forward.local_port());
  EXPECT_EQ(attempt.user, "nobody");
  EXPECT_EQ(attempt.status, 0);
  EXPECT_EQ(attempt.outcome, "closed");
  EXPECT_NE(http_get(forward.local_port(), "/_ping").find("OK"), std::string::npos);
  stop_forward(forward);
  drain(receiver);
  ASSERT_TRUE(forward.task()->wait_ended(std::chrono::seconds(10)));
  std::erase(logger->sinks(), log);

  std::vector<std::string> lines = log->last_formatted();
  for (auto& line : lines) line.erase(line.find_last_not_of("\r\n") + 1);
  const std::string refusal =
      "refused a forwarded connection from another user (uid " + std::to_string(nobody->pw_uid) + ")";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), refusal), 1) << ::testing::PrintToString(lines);
}


// A want of descriptors at the accept lasts: it is logged once per
// shortage, not at each retry, and the connection that waited in the
// backlog meanwhile is served once it passes. A later shortage is logged
// again.
TEST(SshForward, AShortageOfDescriptorsIsLoggedOncePerShortage) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  // Before the task starts, so no thread logs while the sinks change.
  const auto logger = platform::module_logger("forward::ssh");
  auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
  log->set_pattern("%v");
  logger->sinks().push_back(log);

  // The failures each accept meets in turn (0: the accept goes ahead), used
  // only on the forward's thread once it runs.
  auto faults = std::make_shared<std::deque<int>>(std::deque<int>{EMFILE, EMFILE, ENFILE, EMFILE, 0, ENFILE, ENFILE, 0});
  ForwardLimits limits;
  limits.accept_fault = [faults] {
    if (faults->empty()) return 0;
    const int fault = faults->front();
    faults->pop_front();
    return fault;
  };
  SshForward forward = create_forward(config_for(sshd, sshd.remote_socket), pin_of(sshd), limits);
  auto receiver = start_forward(forward);
  ASSERT_EQ(read_reports(receiver, "forwarding").back(), "forwarding");
  EXPECT_NE(http_get(forward.local_port(), "/_ping").find("OK"), std::string::npos);
  EXPECT_NE(http_get(forward.local_port(), "/_ping").find("OK"), std::string::npos);
  stop_forward(forward);
  drain(receiver);
  ASSERT_TRUE(forward.task()->wait_ended(std::chrono::seconds(10)));
  std::erase(logger->sinks(), log);

  std::vector<std::string> failures;
  for (std::string line : log->last_formatted()) {
    line.erase(line.find_last_not_of("\r\n") + 1);
    if (line.rfind("Error accepting connection", 0) == 0) failures.push_back(line);
  }
  EXPECT_EQ(failures, (std::vector<std::string>{"Error accepting connection: Too many open files",
                                                "Error accepting connection: Too many open files in system"}));
}

}  // namespace
}  // namespace tidewharf::forward
