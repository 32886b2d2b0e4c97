/*
 * Carries the tunnel commands from the front-end to the tunnel manager and the cloudflared helper.
 * Installing and creating are long-running: each builds a start function that yields a stream, and
 * forward_image_stream ties it to the invocation's channel. Listing and closing are single awaited
 * calls. Creating, listing and closing derive the host id from the current Docker client in the
 * same way, so a tunnel is looked up under the host it was created for.
 */
#include "gui/commands/tunnel/tunnel.hpp"

#include "core/async/spawn.hpp"
#include "core/streaming/progress_channel.hpp"
#include "core/streaming/runner.hpp"
#include "core/tunnel/install_task.hpp"
#include "core/tunnel/manager.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/image/image_stream_forward.hpp"
#include "gui/commands/tunnel/tunnel_frames.hpp"
#include "gui/state/engine_handles.hpp"
#include "gui/state/state_services.hpp"
#include "ipc_types/container.hpp"

namespace tidewharf::gui::commands::tunnel_commands {

using core::error::CommandError;
using core::error::CoreApiError;

// An empty client key stands for the local host. Create, list and close must all go through this
// function, or their host ids would stop matching.
std::string tunnel_host_id(const state::DockerClient& client) {
  std::string key = state::docker_client_key(client);
  return key.empty() ? std::string(state::kLocalHostId) : key;
}

// Each accessor is dereferenced only for its own kind. All remaining kinds go through text(), so a
// kind added later must carry a text or get its own case.
CommandError tunnel_error_into_command_error(const CoreApiError& e) {
  switch (e.kind()) {
    case CoreApiError::Kind::Docker: return CommandError(*e.docker());
    case CoreApiError::Kind::Io: return CommandError(*e.io());
    default: return CommandError::other(*e.text());
  }
}

namespace {

// Runs a close; its CoreApiError becomes the command's error.
template <class Close>
boost::asio::awaitable<void> close_with(Close close) {
  // The close callable is held by value in this coroutine's frame, so its captures' storage lasts
  // until the awaited close ends. Errors other than CoreApiError pass through unchanged.
  std::optional<CommandError> failed;
  try {
    co_await close();
  } catch (const CoreApiError& e) {
    failed = tunnel_error_into_command_error(e);
  }
  if (failed) throw *failed;
}

}  // namespace

}  // namespace tidewharf::gui::commands::tunnel_commands

namespace tidewharf::gui::commands::tunnel_wrappers {

namespace asio = boost::asio;
namespace streaming = core::streaming;
namespace tunnel = core::tunnel;
using namespace tunnel_commands;
using core::error::CoreApiError;

asio::awaitable<std::string> check_cloudflared_installed(const CommandContext& ctx, Invocation&) {
  const state::TunnelManager manager = co_await state::tunnel_manager(ctx.state);
  const ipc::TunnelStatusResult status = co_await tunnel::cloudflared_status(manager.cloudflared_binary_ctx());
  // The answer is already JSON text, so the bare words are the JSON booleans.
  co_return status.installed ? "true" : "false";
}

asio::awaitable<std::string> install_cloudflared(const CommandContext& ctx, Invocation& invocation) {
  std::shared_ptr<shell::FrontendChannel> channel = invocation.channel();
  const state::TunnelManager manager = co_await state::tunnel_manager(ctx.state);
  // Captures only the binary's context, by value, so the start function does not depend on this
  // frame's manager.
  auto start = [binary = manager.cloudflared_binary_ctx()](const asio::any_io_executor& executor,
                                                           streaming::CancelReceiver stop) {
    auto progress = streaming::make_progress_channel<ipc::TunnelInstallProgress, CoreApiError>(executor);
    // The install runs as a task of its own and reports through the sender. The stream reads the
    // other end, and only the stream is given the stop receiver.
    core::async::spawn_logged(executor, tunnel::cloudflared_install_task(binary, std::move(progress.sender)),
                              "cloudflared install");
    return DownloadProgressStream(
        streaming::run_stream_task(executor, std::move(progress.producer), {}, std::move(stop)));
  };
  // Scope and id are the same for each install, unlike tunnel creation, where the id is the
  // container's.
  std::string scope = "cloudflared-install";
  std::string id = "cloudflared";
  co_return co_await image_commands::forward_image_stream(ctx, std::move(channel), std::move(scope), std::move(id),
                                                          std::move(start));
}

asio::awaitable<std::string> create_tunnels(const CommandContext& ctx, Invocation& invocation) {
  std::string container_id = required_arg<std::string>(invocation.args(), invocation.name(), "containerId");
  const auto ports = required_arg<std::vector<ipc::TunnelPort>>(invocation.args(), invocation.name(), "ports");
  std::shared_ptr<shell::FrontendChannel> channel = invocation.channel();
  const state::TunnelManager manager = co_await state::tunnel_manager(ctx.state);
  const state::DockerClient client = co_await state::current_docker_client(ctx.state);
  co_await state::current_runtime_context(ctx.state);
  // The engine is built from the client fetched above, not from the current one again, so the host
  // id and the engine belong to the same connection even if the current one changes between these
  // waits.
  core::engine::EngineClient engine = co_await state::docker_for_client(ctx.state, client);
  // The container id is copied here because it is moved out below as the stream's id.
  ipc::TunnelCreateParams request{container_id, {}, false};
  // The container port names nothing here: the published binding is picked
  // by its host address and port.
  for (const ipc::TunnelPort& port : ports) request.targets.push_back({port.host_ip, port.host_port});
  tunnel::TunnelCreateInput input{tunnel_host_id(client), client, std::move(engine), std::move(request)};
  // The lambda is mutable because it moves its input out, so it can be called only once; a second
  // call would pass on an emptied input.
  auto start = [manager, input = std::move(input)](const asio::any_io_executor& executor,
                                                   streaming::CancelReceiver stop) mutable {
    tunnel::TunnelCreateRun run = tunnel::run_tunnel_create(executor, manager, std::move(input), std::move(stop));
    // Here the stop receiver goes to the creation run, and the stream listens to the run's own
    // cancel receiver instead.
    return TunnelEventStream(
        streaming::run_stream_task(executor, std::move(run.producer), {}, std::move(run.run_cancel)));
  };
  std::string scope = "tunnel-create";
  co_return co_await image_commands::forward_image_stream(ctx, std::move(channel), std::move(scope),
                                                          std::move(container_id), std::move(start));
}

asio::awaitable<std::string> list_tunnels(const CommandContext& ctx, Invocation&) {
  const state::TunnelManager manager = co_await state::tunnel_manager(ctx.state);
  const state::DockerClient client = co_await state::current_docker_client(ctx.state);
  // The snapshot is asked for by host id, so the list covers the host of the current client.
  const std::vector<ipc::TunnelInfo> tunnels = co_await manager.list_tunnels_snapshot(tunnel_host_id(client));
  std::vector<TunnelSummary> out;
  for (const ipc::TunnelInfo& info : tunnels) out.push_back(tunnel_summary(info));
  co_return json::to_text(out);
}

asio::awaitable<std::string> close_tunnel(const CommandContext& ctx, Invocation& invocation) {
  std::string container_id = required_arg<std::string>(invocation.args(), invocation.name(), "containerId");
  std::string host_ip = required_arg<std::string>(invocation.args(), invocation.name(), "hostIp");
  const auto host_port = required_arg<std::uint16_t>(invocation.args(), invocation.name(), "hostPort");
  const state::TunnelManager manager = co_await state::tunnel_manager(ctx.state);
  const state::DockerClient client = co_await state::current_docker_client(ctx.state);
  std::string host_id = tunnel_host_id(client);
  // Captures by reference, which holds because close_with is awaited before these locals go out of
  // scope. Handing this lambda to a detached task would leave it with dangling references.
  auto close = [&]() {
    return manager.close_tunnel_for_port(host_id, container_id, host_ip, host_port);
  };
  co_await close_with(close);
  co_return "null";
}

asio::awaitable<std::string> close_container_tunnels(const CommandContext& ctx, Invocation& invocation) {
  std::string container_id = required_arg<std::string>(invocation.args(), invocation.name(), "containerId");
  const state::TunnelManager manager = co_await state::tunnel_manager(ctx.state);
  const state::DockerClient client = co_await state::current_docker_client(ctx.state);
  std::string host_id = tunnel_host_id(client);
  // Takes no host address or port: the request names the container on the current host as a whole,
  // where close_tunnel picks one published binding.
  auto close = [&]() { return manager.close_tunnels_for_container(host_id, container_id); };
  co_await close_with(close);
  co_return "null";
}

}  // namespace tidewharf::gui::commands::tunnel_wrappers
