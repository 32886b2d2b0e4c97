/*
 * Drives resolve_host_client to completion for each kind of target and compares the outcome as one
 * string, either the client's JSON or "error <kind>: <text>". FakeEnv supplies the environment
 * operations and logs each call, so the tests can check which operation ran, with what arguments
 * and in what order. No engine or SSH server is contacted by these fakes.
 */
#include "core/host_resolver/resolver.hpp"

#include <gtest/gtest.h>

#include "testing/async.hpp"

namespace tidewharf::core::host_resolver {
namespace {

using testing::run_async;

// Resolves the target; gives the client as JSON, or the error's kind and text.
std::string resolve(const HostTarget& target, const HostResolverEnv& env, bool state_only = false) {
  // Only HostResolveError is turned into text; another exception type would escape and fail the
  // test. The kind appears as its enum number, so reordering the kinds changes the expected
  // strings: Other prints as 5, for example.
  try {
    return write_docker_client(run_async(resolve_host_client(target, env, state_only)));
  } catch (const HostResolveError& e) {
    return "error " + std::to_string(static_cast<int>(e.kind())) + ": " + e.what();
  }
}

LocalTarget local(LocalConnectionType type) {
  LocalTarget t;
  t.settings.local_connection_type = type;
  return t;
}

// Environment operations that answer with fixed results.
struct FakeEnv {
  // The operations made by env() capture this, so the FakeEnv must outlive each environment it
  // hands out. The log keeps growing across environments made from the same fake.
  std::vector<std::string> calls;
  // Read at each forward call, so setting it also affects environments built earlier.
  std::optional<HostResolveError> forward_failure;
  // Whether it is set is read when env() runs and decides if the operation is offered at all; set
  // it before calling env(). The value itself is read at each call.
  std::optional<bool> managed_stopped;

  HostResolverEnv env() {
    HostResolverEnv e;
    e.wsl2_state_endpoint = [this]() -> boost::asio::awaitable<DockerClient> {
      calls.push_back("state");
      co_return DockerClient::wsl2("wsl-state", 2375);
    };
    e.wsl2_daemon_endpoint = [this]() -> boost::asio::awaitable<DockerClient> {
      calls.push_back("daemon");
      throw HostResolveError::docker("wsl2 daemon: distro stopped");
      // Not reached, but it makes the lambda a coroutine. Without it the lambda would be an
      // ordinary function that throws when called instead of when awaited.
      co_return DockerClient::wsl2("never", 1);
    };
    e.forward_remote_socket = [this](const std::string& id, const ipc::RemoteClientConfig& config,
                                     const std::optional<std::pair<std::string, std::string>>& pin)
        -> boost::asio::awaitable<DockerClient> {
      // Logged before the failure check, so a forward that fails still counts as a call.
      calls.push_back("forward " + id + " " + config.username + "@" + config.address + " " + config.socket_path +
                      (pin ? " pin " + pin->first + " " + pin->second : ""));
      if (forward_failure) throw *forward_failure;
      co_return DockerClient::remote(id, "http://127.0.0.1:41000");
    };
    if (managed_stopped) {
      e.managed_engine_stopped = [this](ManagedEngineKind kind) -> boost::asio::awaitable<bool> {
        calls.push_back(std::string(managed_engine_kind_name(kind)));
        co_return *managed_stopped;
      };
    }
    return e;
  }
};

// The text expected when the stopped check is not offered, and also when it reports a running
// engine.
constexpr const char* kManagedText = "error 5: Managed engines (Colima, Podman) are only available on macOS";

TEST(ResolveHostClient, LocalTargetByConnectionType) {
  FakeEnv fake;
  const HostResolverEnv env = fake.env();
  LocalTarget socket = local(LocalConnectionType::Socket);
  EXPECT_EQ(resolve(socket, env), R"({"Local":["LOCALHOST",null]})");
  // The surrounding spaces must be gone from the resolved path.
  socket.settings.docker_socket_path = " /run/e.sock ";
  EXPECT_EQ(resolve(socket, env), R"({"Local":["LOCALHOST","/run/e.sock"]})");

  LocalTarget tcp = local(LocalConnectionType::Tcp);
  // A socket path must not stand in for the missing TCP address.
  tcp.settings.docker_socket_path = "/run/e.sock";
  EXPECT_EQ(resolve(tcp, env), "error 5: tcpAddress is required for local TCP mode");
  tcp.settings.tcp_address = "tcp://10.0.0.5:2375";
  EXPECT_EQ(resolve(tcp, env), R"({"Tcp":["TCP","http://10.0.0.5:2375"]})");
  tcp.settings.tcp_address = "https://10.0.0.5:2376";
  EXPECT_EQ(resolve(tcp, env), R"({"Tcp":["TCP","https://10.0.0.5:2376"]})");

  EXPECT_EQ(resolve(local(LocalConnectionType::AppleContainer), env),
            "error 5: Apple container engine is only available on macOS");
  EXPECT_EQ(resolve(local(LocalConnectionType::Colima), env), kManagedText);
  EXPECT_EQ(resolve(local(LocalConnectionType::PodmanMachine), env), kManagedText);
  // Neither the WSL2 operations nor the forward may run for these connection types. The managed
  // engine check is not offered here because managed_stopped was left unset.
  EXPECT_TRUE(fake.calls.empty());
}

TEST(ResolveHostClient, Wsl2UsesTheOperationTheFlagPicks) {
  FakeEnv fake;
  const HostResolverEnv env = fake.env();
  EXPECT_EQ(resolve(local(LocalConnectionType::Wsl2), env, true), R"({"Wsl2":["wsl-state",2375]})");
  // state_only defaults to false, which picks the daemon operation; its error passes through
  // resolution unchanged.
  EXPECT_EQ(resolve(local(LocalConnectionType::Wsl2), env), "error 1: docker: wsl2 daemon: distro stopped");
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"state", "daemon"}));
  EXPECT_EQ(resolve(local(LocalConnectionType::Wsl2), HostResolverEnv{}),
            "error 5: the WSL2 engine is not available in this program");
}

TEST(ResolveHostClient, ManagedEngineStatusWhenOffered) {
  FakeEnv fake;
  fake.managed_stopped = true;
  EXPECT_EQ(resolve(local(LocalConnectionType::PodmanMachine), fake.env()), "error 2: engine stopped (podman-machine)");
  // A fresh env() is built for each resolve, and its operation reads the new value.
  fake.managed_stopped = false;
  EXPECT_EQ(resolve(local(LocalConnectionType::Colima), fake.env()), kManagedText);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"podman-machine", "colima"}));
}

TEST(ResolveHostClient, SavedHosts) {
  FakeEnv fake;
  EXPECT_EQ(resolve(TcpTarget{"t1", "T", "10.0.0.5:2375"}, fake.env()), R"({"Tcp":["t1","http://10.0.0.5:2375"]})");

  RemoteTarget remote{"h1", "H", {}};
  remote.row.username = "admin";
  remote.row.address = "10.0.0.9";
  remote.row.port = 22;
  remote.row.auth_type = "password";
  remote.row.credential = "aHVudGVyMg==";
  EXPECT_EQ(resolve(remote, fake.env()), R"({"Remote":["h1","http://127.0.0.1:41000"]})");
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"forward h1 admin@10.0.0.9 /var/run/docker.sock"}));
  // The pin reaches the forward only when both halves are stored.
  remote.row.host_key_algorithm = "ssh-ed25519";
  // An algorithm without a fingerprint must give no pin. This is the second logged call, checked
  // below as calls[1], while back() is the third, made with both halves.
  resolve(remote, fake.env());
  remote.row.host_key_fingerprint = "SHA256:abc";
  resolve(remote, fake.env());
  EXPECT_EQ(fake.calls.back(), "forward h1 admin@10.0.0.9 /var/run/docker.sock pin ssh-ed25519 SHA256:abc");
  EXPECT_EQ(fake.calls[1], "forward h1 admin@10.0.0.9 /var/run/docker.sock");
  // Keeps one entry, so the final count of 2 is this one plus the forward that times out; the
  // "agent" row must add none.
  fake.calls.resize(1);

  fake.forward_failure = HostResolveError::unreachable(UnreachableReason::TimedOut, "connect timeout");
  EXPECT_EQ(resolve(remote, fake.env()), "error 4: connect timeout");
  remote.row.auth_type = "agent";
  EXPECT_EQ(resolve(remote, fake.env()), "error 5: invalid ssh auth_type 'agent'");
  EXPECT_EQ(fake.calls.size(), 2u);  // a bad row never reaches the forward
}

}  // namespace
}  // namespace tidewharf::core::host_resolver
