#include "gui/commands/forward/socket_forward.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/engine/client.hpp"
#include "core/engine/endpoint.hpp"
#include "core/wsl/commands.hpp"
#include "gui/commands/command_call_test_support.hpp"
#include "gui/commands/forward/local_socket.hpp"
#include "gui/state/engine_handles.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/paths.hpp"
#include "testing/sized_path.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::commands::forward_commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(SelectLocalSocketPath, ExplicitPathsWinAndPodmanLooksForItsSockets) {
  testing::TempDir dir("tw-sock");
  const std::string present = (dir / "present.sock").string();
  std::ofstream(present) << "";
  const std::string runtime = (dir / "run").string();
  fs::create_directories(runtime + "/podman");
  const std::string user_socket = runtime + "/podman/podman.sock";
  // The machine's own sockets are the test's, so that what this machine
  // has decides nothing.
  fs::create_directories(dir / "system");
  const core::host_resolver::SystemSockets system{.engine = (dir / "system" / "docker.sock").string(),
                                                  .podman = (dir / "system" / "podman.sock").string()};
  struct Case {
    ipc::RuntimePreference preference;
    std::optional<std::string> path;
    std::optional<std::string> runtime_dir;
    bool user_socket_exists;
    bool system_socket_exists;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {ipc::RuntimePreference::Docker, "  /nowhere/x.sock ", std::nullopt, false, false, "/nowhere/x.sock"},
      {ipc::RuntimePreference::Auto, present, runtime, true, true, present},
      {ipc::RuntimePreference::Podman, "\t" + present, runtime, true, true, present},
      // Without a path "auto" and "docker" use the engine's default endpoint.
      {ipc::RuntimePreference::Docker, std::nullopt, runtime, true, true, std::nullopt},
      {ipc::RuntimePreference::Auto, "   ", runtime, false, true, std::nullopt},
      // The user socket is named while neither exists; trailing slashes go.
      {ipc::RuntimePreference::Podman, std::nullopt, runtime + "//", false, false, user_socket},
      {ipc::RuntimePreference::Podman, std::nullopt, runtime, true, false, user_socket},
      {ipc::RuntimePreference::Podman, std::nullopt, runtime, false, true, system.podman},
      {ipc::RuntimePreference::Podman, std::nullopt, runtime, true, true, user_socket},
      {ipc::RuntimePreference::Podman, std::nullopt, std::nullopt, false, false, system.podman},
  };
  for (const Case& c : cases) {
    fs::remove(user_socket);
    fs::remove(system.podman);
    if (c.user_socket_exists) std::ofstream(user_socket) << "";
    if (c.system_socket_exists) std::ofstream(system.podman) << "";
    EXPECT_EQ(select_local_socket_path(c.preference, c.path, c.runtime_dir, system), c.expected)
        << c.path.value_or("(none)") << " " << c.runtime_dir.value_or("(none)") << " user "
        << c.user_socket_exists << " system " << c.system_socket_exists;
  }
}

TEST(ForwardEvents, CarryOnlyWhatTheySay) {
  using core::error::CommandError;
  EXPECT_EQ(::tidewharf::json::to_text(forward_status_event(forward::SshForwardStatus::Forwarding)),
            R"({"success":true,"data":{"status":"forwarding"}})");
  EXPECT_EQ(::tidewharf::json::to_text(forward_failure_event(CommandError(CommandError::Kind::ForwardError, "Connection timed out"))),
            R"({"success":false,"error":{"type":"ForwardError","message":"Connection timed out"}})");
  EXPECT_EQ(::tidewharf::json::to_text(forward_failure_event(CommandError::other("no"))),
            R"({"success":false,"error":{"type":"InternalServerError","message":"Other error: no"}})");
}

class SocketForward : public test_support::EngineCommandTest {
 protected:
  // Calls socket_forward on a fresh channel; the answer and the events.
  std::pair<testing::CommandAnswer, std::vector<json>> connect(const json& client, bool refuse = false) {
    const std::string handle = "channel:forward-" + std::to_string(++calls_);
    auto channel = runtime_.channel(handle);
    if (refuse) channel->refuse();
    testing::CommandAnswer answer = runtime_.call("socket_forward", {{"client", client}, {"onEvent", handle}});
    std::vector<json> events;
    for (const std::string& text : channel->messages()) events.push_back(json::parse(text));
    return {answer, events};
  }
  state::DockerClient current() { return runtime_.run(state::current_docker_client(runtime_.ctx.state)); }

  int calls_ = 0;
};

const json kForwarding = {{"success", true}, {"data", {{"status", "forwarding"}}}};

TEST_F(SocketForward, LocalAndTcpEnginesBecomeCurrentAfterOneEvent) {
  auto [local, local_events] = connect({{"type", "local"}, {"data", {{"socketPath", " " + engine_->socket_path}}}});
  EXPECT_EQ(local.text, "null");
  EXPECT_EQ(local_events, std::vector<json>{kForwarding});
  EXPECT_EQ(state::docker_client_key(current()), "LOCALHOST:" + engine_->socket_path);
  const auto context = runtime_.run(state::current_runtime_context(runtime_.ctx.state));
  EXPECT_EQ(context.detected_kind, core::host_resolver::RuntimeKind::Docker);

  testing::LoopbackRelay relay(engine_->socket_path);
  const std::string address = "tcp://127.0.0.1:" + std::to_string(relay.port());
  auto [tcp, tcp_events] = connect({{"type", "tcp"}, {"data", {{"address", address}}}});
  EXPECT_EQ(tcp.text, "null");
  EXPECT_EQ(tcp_events, std::vector<json>{kForwarding});
  EXPECT_EQ(state::docker_client_key(current()), "TCP:" + relay.url());

  // A TCP engine that is gone: one failure event, the connection stays.
  auto [gone, gone_events] = connect({{"type", "tcp"}, {"data", {{"address", "127.0.0.1:1"}}}});
  EXPECT_EQ(gone.text, "null");
  ASSERT_EQ(gone_events.size(), 1u);
  EXPECT_EQ(gone_events[0]["success"], false);
  EXPECT_FALSE(gone_events[0].contains("data"));
  EXPECT_EQ(gone_events[0]["error"]["type"], "DockerApiError") << gone_events[0];
  EXPECT_EQ(state::docker_client_key(current()), "TCP:" + relay.url());

  // unforward forgets the TCP engine's handle and context.
  EXPECT_TRUE(runtime_.ctx.state.docker_handles->contains("TCP:" + relay.url()));
  EXPECT_EQ(runtime_.resolved_text("unforward", {{"client", {{"type", "tcp"}, {"data", {{"address", address}}}}}}),
            "null");
  EXPECT_FALSE(runtime_.ctx.state.docker_handles->contains("TCP:" + relay.url()));
}

// A local socket path longer than a socket address holds is an engine that
// cannot be reached: one failure event, and the connection stays. One byte
// shorter, the same engine becomes current.
TEST_F(SocketForward, ALocalSocketAtTheEdgeOfASocketAddress) {
  testing::TempDir dir("tw-long");
  const std::size_t longest = testing::kLongestUnixSocketPath;
  const std::string fits = testing::socket_link_of_length(dir / "fits", longest, engine_->socket_path);
  auto [local, local_events] = connect({{"type", "local"}, {"data", {{"socketPath", fits}}}});
  EXPECT_EQ(local.text, "null");
  EXPECT_EQ(local_events, std::vector<json>{kForwarding});
  EXPECT_EQ(state::docker_client_key(current()), "LOCALHOST:" + fits);

  const std::string too_long = testing::socket_link_of_length(dir / "too-long", longest + 1, engine_->socket_path);
  auto [answer, events] = connect({{"type", "local"}, {"data", {{"socketPath", too_long}}}});
  EXPECT_EQ(answer.text, "null");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (json{{"success", false},
                             {"error",
                              {{"type", "DockerApiError"},
                               {"message", "cannot connect to the engine at unix://" + too_long + ": " +
                                               std::make_error_code(std::errc::filename_too_long).message()}}}}));
  EXPECT_EQ(state::docker_client_key(current()), "LOCALHOST:" + fits);
}

TEST_F(SocketForward, AVersionThatNeverComesDelaysByTheProbeOnly) {
  testing::LoopbackRelay relay(engine_->socket_path);
  const core::engine::EngineClient engine(core::engine::parse_engine_endpoint(relay.url()));
  relay.set_stalled(true);
  const auto started = std::chrono::steady_clock::now();
  const auto context =
      runtime_.run(probe_docker_version(engine, relay.url() + "/podman/x", ipc::RuntimePreference::Auto));
  const auto took = std::chrono::steady_clock::now() - started;
  relay.set_stalled(false);
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_LT(took, std::chrono::seconds(6));
  EXPECT_FALSE(context.server_api_version);
  EXPECT_EQ(context.detected_kind, core::host_resolver::RuntimeKind::Podman);  // from the endpoint text
}

TEST_F(SocketForward, RefusedTypesAndWsl2WithoutItsPortSendOneFailure) {
  const std::string before = state::docker_client_key(current());
  struct Case {
    json client;
    std::string message;
  };
  const Case cases[] = {
      {{{"type", "appleContainer"}}, "Other error: Apple container engine is only available on macOS"},
      {{{"type", "managedEngine"}, {"data", "colima"}},
       "Other error: Managed engines (Colima, Podman) are only available on macOS"},
  };
  for (const Case& c : cases) {
    auto [answer, events] = connect(c.client);
    EXPECT_EQ(answer.text, "null");
    ASSERT_EQ(events.size(), 1u) << c.client;
    EXPECT_EQ(events[0], (json{{"success", false}, {"error", {{"type", "InternalServerError"}, {"message", c.message}}}}));
  }

  const json wsl2 = {{"type", "wsl2"}, {"data", {{"port", 2375}}}};
  auto [no_runtime, no_runtime_events] = connect(wsl2);
  EXPECT_FALSE(no_runtime.resolved);
  EXPECT_EQ(json::parse(no_runtime.text), (json{{"type", "Other"}, {"message", "WSL runtime is not initialized"}}));
  EXPECT_TRUE(no_runtime_events.empty());

  testing::TempDir dir("tw-wsl");
  state::WslRuntime runtime({dir.path(), dir / "rootfs.tar.gz", {}},
                            std::make_shared<core::wsl::SystemWslCommandRunner>(dir / "no-tools"));
  runtime_.run(state::set_wsl_runtime(runtime_.ctx.state, runtime));
  auto [no_port, no_port_events] = connect(wsl2);
  EXPECT_EQ(no_port.text, "null");
  ASSERT_EQ(no_port_events.size(), 1u);
  EXPECT_EQ(no_port_events[0]["error"]["message"],
            "Other error: WSL2 port 2375 does not match the managed daemon port");
  EXPECT_EQ(state::docker_client_key(current()), before);
}

TEST_F(SocketForward, ARefusedEventEndsTheCommandWithTheShellsError) {
  auto [answer, events] = connect({{"type", "appleContainer"}}, /*refuse=*/true);
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(json::parse(answer.text)["type"], "ShellError") << answer.text;
  // A local engine's success event refused: the connection was made first.
  auto [local, local_events] = connect({{"type", "local"}, {"data", {{"socketPath", engine_->socket_path}}}}, true);
  EXPECT_FALSE(local.resolved);
  EXPECT_TRUE(local_events.empty());
  // Arguments that do not read are refused before anything runs.
  auto bad = runtime_.call("socket_forward", {{"client", {{"type", "ftp"}}}, {"onEvent", "channel:x"}});
  EXPECT_FALSE(bad.resolved);
  EXPECT_NE(bad.text.find("unknown variant `ftp`"), std::string::npos) << bad.text;
  auto missing = runtime_.call("unforward", json::object());
  EXPECT_FALSE(missing.resolved);
  EXPECT_NE(missing.text.find("command unforward missing required key client"), std::string::npos) << missing.text;
}

TEST(EngineChoiceCommands, AnyArgumentsGetAnAnswer) {
  testing::CommandRuntime runtime;
  const json shapes[] = {json::array(), json{{"client", 5}, {"onEvent", 5}, {"hostId", nullptr}},
                         json{{"client", {{"type", "remote"}, {"data", json::array()}}}, {"onEvent", "channel:x"},
                              {"containerId", json::object()}, {"ports", {1}}, {"channel", "x"}, {"hostPort", -1}}};
  for (const char* name : {"socket_forward", "unforward", "preview_ssh_host_key", "trust_ssh_host_key",
                           "check_cloudflared_installed", "install_cloudflared", "create_tunnels", "list_tunnels",
                           "close_tunnel", "close_container_tunnels"}) {
    for (const json& args : shapes) {
      const testing::CommandAnswer answer = runtime.call(name, args, std::chrono::seconds(20));
      EXPECT_NE(answer.text, "no answer within the limit") << name << " " << args;
      EXPECT_NE(answer.text, "unknown command") << name;
    }
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands::forward_commands
