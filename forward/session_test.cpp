#include "forward/session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "testing/loopback_listener.hpp"
#include "testing/private_sshd.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::forward {
namespace {

using testing::TestSshd;

ipc::RemoteClientConfig config_for(const TestSshd& sshd, ipc::Authentication auth, std::uint16_t port = 0) {
  ipc::RemoteClientConfig config;
  config.username = sshd.user;
  config.address = "127.0.0.1";
  config.port = port != 0 ? port : sshd.port;
  config.auth = std::move(auth);
  config.socket_path = sshd.remote_socket;
  return config;
}

HostKey pair_of(const std::pair<std::string, std::string>& p) { return HostKey{p.first, p.second}; }

// The failure of a connect, as (kind name or "session", text).
std::string failure_of(const std::optional<HostKey>& expected, const ipc::RemoteClientConfig& config,
                       std::chrono::milliseconds limit = kConnectLimit) {
  try {
    connect_ssh_session(expected, config, "testing", limit);
  } catch (const SshForwardError& e) {
    return e.debug();
  } catch (const SshSessionError& e) {
    return e.what();
  }
  return "connected";
}

// Waits until sshd's log shows the end of the connection, then returns it.
std::string settled_log(const testing::PrivateSshd& sshd) {
  for (int i = 0; i < 100; ++i) {
    const std::string log = sshd.log_text();
    if (log.find("Connection closed") != std::string::npos || log.find("Disconnected") != std::string::npos ||
        log.find("disconnect") != std::string::npos) {
      return log;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return sshd.log_text();
}

TEST(SshSession, UnpinnedHostIsRefusedWithTheKeySshKeygenShowsBeforeAnyAuthentication) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  testing::PrivateSshd server(sshd, {"host_ed25519"});
  const HostKey presented = pair_of(sshd.host_key("host_ed25519"));
  try {
    connect_ssh_session(std::nullopt, config_for(sshd, ipc::Authentication::password(sshd.password()), server.port()),
                        "testing");
    FAIL() << "connected without a pin";
  } catch (const SshForwardError& e) {
    ASSERT_EQ(e.kind(), SshForwardError::Kind::HostKeyUntrusted);
    EXPECT_EQ(*e.presented(), presented);
    EXPECT_EQ(std::string(e.what()), "untrusted ssh host key: ssh-ed25519 " + presented.fingerprint);
    EXPECT_EQ(presented.fingerprint.size(), 50u);
  }
  const std::string log = settled_log(server);
  EXPECT_EQ(log.find("userauth-request"), std::string::npos) << log;
  EXPECT_EQ(log.find(sshd.password()), std::string::npos);
}

TEST(SshSession, PinIsComparedByteForByte) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  const HostKey ed = pair_of(sshd.host_key("host_ed25519"));
  const auto auth = ipc::Authentication::password(sshd.password());
  EXPECT_EQ(failure_of(ed, config_for(sshd, auth)), "connected");

  HostKey changed_case = ed;
  for (std::size_t i = 7; i < changed_case.fingerprint.size(); ++i) {
    char& c = changed_case.fingerprint[i];
    if (std::isalpha(static_cast<unsigned char>(c))) {
      c = std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c);
      break;
    }
  }
  HostKey trailing = ed;
  trailing.fingerprint += "\n";
  for (const HostKey& pin : {changed_case, trailing}) {
    try {
      connect_ssh_session(pin, config_for(sshd, auth), "testing");
      ADD_FAILURE() << "accepted " << pin.fingerprint;
    } catch (const SshForwardError& e) {
      ASSERT_EQ(e.kind(), SshForwardError::Kind::HostKeyMismatch);
      EXPECT_EQ(*e.expected(), pin);
      EXPECT_EQ(*e.presented(), ed);
      EXPECT_EQ(std::string(e.what()), "ssh host key mismatch: expected ssh-ed25519 " + pin.fingerprint +
                                           ", got ssh-ed25519 " + ed.fingerprint);
    }
  }
}

TEST(SshSession, RsaHostKeyIsAlwaysSshRsa) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  testing::PrivateSshd server(sshd, {"host_rsa"});
  const HostKey rsa = pair_of(sshd.host_key("host_rsa"));
  ASSERT_EQ(rsa.algorithm, "ssh-rsa");
  const auto config = config_for(sshd, ipc::Authentication::password(sshd.password()), server.port());
  EXPECT_EQ(fetch_server_host_key(config), rsa);
  EXPECT_EQ(failure_of(rsa, config), "connected");
  const std::string mismatch = failure_of(HostKey{"rsa-sha2-512", rsa.fingerprint}, config);
  EXPECT_EQ(mismatch, "HostKeyMismatch { expected_algorithm: \"rsa-sha2-512\", expected_fingerprint: \"" +
                          rsa.fingerprint + "\", actual_algorithm: \"ssh-rsa\", actual_fingerprint: \"" +
                          rsa.fingerprint + "\" }");
}

TEST(SshSession, AuthenticationOutcomes) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  const HostKey pin = pair_of(sshd.host_key("host_ed25519"));
  struct Case {
    const char* name;
    ipc::Authentication auth;
    std::string expected;  // exact, or a prefix when it ends in ": "
  };
  const std::vector<Case> cases = {
      {"password", ipc::Authentication::password(sshd.password()), "connected"},
      {"wrong password", ipc::Authentication::password(sshd.password() + "x"),
       "Authentication (with password) failed"},
      {"ed25519 key", ipc::Authentication::public_key(sshd.private_key("client_ed25519")), "connected"},
      {"rsa key", ipc::Authentication::public_key(sshd.private_key("client_rsa")), "connected"},
      {"refused key", ipc::Authentication::public_key(sshd.private_key("client_refused")),
       "Authentication (with publickey) failed"},
      {"passphrase key", ipc::Authentication::public_key(sshd.private_key("client_locked")),
       "Failed to decode secret key: "},
      {"not a key", ipc::Authentication::public_key("hello"), "Failed to decode secret key: "},
  };
  for (const auto& c : cases) {
    const std::string got = failure_of(pin, config_for(sshd, c.auth));
    if (c.expected.size() > 2 && c.expected.substr(c.expected.size() - 2) == ": ") {
      EXPECT_EQ(got.rfind(c.expected, 0), 0u) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
    EXPECT_EQ(got.find(c.auth.secret()), std::string::npos) << c.name;
  }
}

std::size_t open_fds() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(SshSession, ConnectFailures) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  const auto auth = ipc::Authentication::password(sshd.password());
  const auto started = std::chrono::steady_clock::now();
  try {
    connect_ssh_session(std::nullopt, config_for(sshd, auth, testing::unused_loopback_port()), "testing");
    FAIL() << "connected to a closed port";
  } catch (const SshForwardError& e) {
    EXPECT_EQ(e.kind(), SshForwardError::Kind::SSHError);
    EXPECT_EQ(std::string(e.what()).rfind("SSH error: ", 0), 0u) << e.what();
    ASSERT_TRUE(e.io().has_value());
    EXPECT_EQ(*e.io(), std::errc::connection_refused);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

  testing::SilentListener silent;
  EXPECT_EQ(failure_of(std::nullopt, config_for(sshd, auth, silent.port()), std::chrono::milliseconds(300)),
            "SSH connection timeout");
  ipc::RemoteClientConfig config = config_for(sshd, auth, silent.port());
  EXPECT_THROW(fetch_server_host_key(config, std::chrono::milliseconds(300)), SshConnectTimeout);
  // Refused keys, failed logins and time-outs leave no socket behind (the
  // first round opens what the libraries keep for the process).
  std::size_t fds_after_first = 0;
  for (int round = 0; round < 2; ++round) {
    EXPECT_THROW(connect_ssh_session(std::nullopt, config_for(sshd, auth), "testing"), SshForwardError);
    EXPECT_THROW(connect_ssh_session(pair_of(sshd.host_key("host_ed25519")),
                                     config_for(sshd, ipc::Authentication::password("wrong")), "testing"),
                 SshSessionError);
    EXPECT_THROW(fetch_server_host_key(config, std::chrono::milliseconds(100)), SshConnectTimeout);
    if (round == 0) fds_after_first = open_fds();
  }
  EXPECT_EQ(open_fds(), fds_after_first);
}

// A connect to a host that never answers ends once the program's stop
// fires, long before its limit, and a connect after the stop fails at once.
TEST(SshSession, TheProgramsStopEndsAConnectUnderWayAndRefusesLaterOnes) {
  testing::SilentListener silent;
  ConnectStop stop;
  auto attempt = [&] {
    try {
      open_ssh_connection("127.0.0.1", silent.port(), "nobody", std::nullopt, kConnectLimit, &stop);
      return std::string("connected");
    } catch (const SshConnectStopped& e) {
      return std::string(e.what());
    } catch (const std::exception& e) {
      return std::string("another failure: ") + e.what();
    }
  };
  auto connecting = std::async(std::launch::async, attempt);
  EXPECT_EQ(connecting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  stop.fire();
  ASSERT_EQ(connecting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(connecting.get(), "the program is stopping");
  const auto later = std::chrono::steady_clock::now();
  EXPECT_EQ(attempt(), "the program is stopping");
  EXPECT_LT(std::chrono::steady_clock::now() - later, std::chrono::seconds(2));
  EXPECT_TRUE(stop.fired());
}

}  // namespace
}  // namespace tidewharf::forward
