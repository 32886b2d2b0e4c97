#include "gui/commands/forward/socket_forward.hpp"

#include "core/host_resolver/engine_kind.hpp"
#include "core/host_resolver/runtime_probe.hpp"
#include "core/wsl/runtime.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/forward/forward_log.hpp"
#include "gui/commands/forward/local_socket.hpp"
#include "gui/state/engine_handles.hpp"
#include "platform/engine_socket.hpp"

namespace tidewharf::gui::commands::forward_commands {

namespace asio = boost::asio;
namespace hr = core::host_resolver;
using core::error::CommandError;

asio::awaitable<hr::RuntimeContext> probe_docker_version(const core::engine::EngineClient& engine,
                                                         std::string endpoint, ipc::RuntimePreference preference) {
  const std::optional<hr::EngineVersionAnswer> version = co_await hr::engine_version_answer(engine);
  co_return hr::detect_runtime_context(preference, endpoint, version, true);
}

namespace {

// The engine handle, or the failure event and none. `what` names the
// connection type in the error log.
asio::awaitable<std::optional<core::engine::EngineClient>> engine_or_report(const CommandContext& ctx,
                                                                            hr::DockerClient client, const char* what,
                                                                            const ForwardEventSender& events) {
  std::optional<CommandError> failed;
  try {
    co_return co_await state::docker_for_client(ctx.state, std::move(client));
  } catch (const CommandError& e) {
    failed = e;
  }
  forward_log()->error("{} Docker connection failed: {}", what, command_error_debug(*failed));
  events.send(forward_failure_event(*failed));
  co_return std::nullopt;
}

asio::awaitable<void> connect_local(const CommandContext& ctx, const std::optional<ipc::LocalForwardData>& data,
                                    const ForwardEventSender& events) {
  const std::optional<std::string> socket = local_socket_of(data);
  const ipc::RuntimePreference preference = data ? data->runtime_preference : ipc::RuntimePreference::Auto;
  const hr::DockerClient client = local_engine_client(socket);
  std::optional<core::engine::EngineClient> engine = co_await engine_or_report(ctx, client, "Local", events);
  if (!engine) co_return;
  // Without a chosen socket the engine is reached on the platform's own.
  const std::string endpoint = socket.value_or(platform::default_engine_socket());
  hr::RuntimeContext context = co_await probe_docker_version(*engine, endpoint, preference);
  const std::string host_id = state::kLocalHostId;
  co_await state::activate_connection(ctx.state, host_id, client, std::move(context));
  events.send(forward_status_event(forward::SshForwardStatus::Forwarding));
}

asio::awaitable<void> connect_tcp(const CommandContext& ctx, const ipc::TcpForwardData& data,
                                  const ForwardEventSender& events) {
  const hr::DockerClient client = tcp_engine_client(data);
  const std::string url = hr::docker_client_endpoint(client);
  std::optional<core::engine::EngineClient> engine = co_await engine_or_report(ctx, client, "TCP", events);
  if (!engine) co_return;
  forward_log()->info("TCP Docker connection successful: {}", url);
  hr::RuntimeContext context = co_await probe_docker_version(*engine, url, data.runtime_preference);
  const std::string host_id = state::kLocalHostId;
  co_await state::activate_connection(ctx.state, host_id, client, std::move(context));
  events.send(forward_status_event(forward::SshForwardStatus::Forwarding));
}

asio::awaitable<void> connect_wsl2(const CommandContext& ctx, const ipc::Wsl2ForwardData& data,
                                   const ForwardEventSender& events) {
  const state::WslRuntime runtime = co_await state::wsl_runtime(ctx.state);
  const core::wsl::WslDaemonSnapshot snapshot = co_await core::wsl::wsl_daemon_snapshot(runtime);
  if (!snapshot.port || *snapshot.port != data.port) {
    events.send(forward_failure_event(
        CommandError::other("WSL2 port " + std::to_string(data.port) + " does not match the managed daemon port")));
    co_return;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(data.port);
  const hr::DockerClient client = wsl2_engine_client(data.port);
  std::optional<core::engine::EngineClient> engine = co_await engine_or_report(ctx, client, "WSL2", events);
  if (!engine) co_return;
  forward_log()->info("WSL2 Docker connection successful: {}", url);
  const std::string host_id = state::kLocalHostId;
  co_await state::set_current_connection(ctx.state, client, host_id);
  events.send(forward_status_event(forward::SshForwardStatus::Forwarding));
}

}  // namespace

asio::awaitable<void> establish_docker_connection(const CommandContext& ctx, ipc::ForwardType client,
                                                  const ForwardEventSender& events) {
  switch (client.kind()) {
    case ipc::ForwardKind::Local:
      co_await connect_local(ctx, std::get<0>(client.value), events);
      break;
    case ipc::ForwardKind::Remote:
      co_await connect_remote_engine(ctx, std::get<ipc::RemoteClientConfig>(std::move(client.value)), events);
      break;
    case ipc::ForwardKind::Tcp:
      co_await connect_tcp(ctx, std::get<ipc::TcpForwardData>(client.value), events);
      break;
    case ipc::ForwardKind::Wsl2:
      co_await connect_wsl2(ctx, std::get<ipc::Wsl2ForwardData>(client.value), events);
      break;
    case ipc::ForwardKind::AppleContainer:
      events.send(forward_failure_event(CommandError::other("Apple container engine is only available on macOS")));
      break;
    case ipc::ForwardKind::ManagedEngine:
      events.send(forward_failure_event(
          CommandError::other("Managed engines (Colima, Podman) are only available on macOS")));
      break;
  }
}

}  // namespace tidewharf::gui::commands::forward_commands

namespace tidewharf::gui::commands::forward_wrappers {

namespace asio = boost::asio;

asio::awaitable<std::string> socket_forward(const CommandContext& ctx, Invocation& invocation) {
  ipc::ForwardType client = required_arg<ipc::ForwardType>(invocation.args(), invocation.name(), "client");
  const forward_commands::ForwardEventSender events(invocation.channel("onEvent"));
  co_await forward_commands::establish_docker_connection(ctx, std::move(client), events);
  co_return "null";
}

asio::awaitable<std::string> unforward(const CommandContext& ctx, Invocation& invocation) {
  ipc::ForwardType client = required_arg<ipc::ForwardType>(invocation.args(), invocation.name(), "client");
  co_await forward_commands::drop_docker_connection(ctx, std::move(client));
  co_return "null";
}

}  // namespace tidewharf::gui::commands::forward_wrappers
