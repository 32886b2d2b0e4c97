#include "forward/forward.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <memory>
#include <vector>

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

// One HTTP/1.0 request to 127.0.0.1:port; the whole answer.
std::string http_get(std::uint16_t port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "connect failed";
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
  try {
    stop_forward(forward);
    ADD_FAILURE() << "stopped twice";
  } catch (const SshSessionError& e) {
    EXPECT_STREQ(e.what(), "Forward is not running");
  }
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

TEST(SshForward, PeersOfAnotherUserGetNothing) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  if (::getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  SshForward forward = create_forward(config_for(sshd, sshd.remote_socket), pin_of(sshd));
  auto receiver = start_forward(forward);
  ASSERT_EQ(read_reports(receiver, "forwarding").back(), "forwarding");
  const std::string command =
      "runuser -u nobody -- bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(forward.local_port()) +
      " && printf \"GET /_ping HTTP/1.0\\r\\n\\r\\n\" >&3 && cat <&3' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe.get()) != nullptr) out += buf;
  EXPECT_EQ(out.find("OK"), std::string::npos) << out;
  EXPECT_NE(http_get(forward.local_port(), "/_ping").find("OK"), std::string::npos);
  stop_forward(forward);
  drain(receiver);
}

}  // namespace
}  // namespace tidewharf::forward
