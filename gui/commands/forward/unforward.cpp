// unforward: forgets what the state keeps for a connection; a remote one's
// forward is taken out of the table and stopped first.

#include "gui/commands/forward/forward_log.hpp"
#include "gui/commands/forward/local_socket.hpp"
#include "gui/commands/forward/socket_forward.hpp"
#include "gui/state/engine_handles.hpp"

namespace tidewharf::gui::commands::forward_commands {

namespace asio = boost::asio;
namespace hr = core::host_resolver;

namespace {

asio::awaitable<void> drop_remote(const CommandContext& ctx, const ipc::RemoteClientConfig& record) {
  const std::string target = forward::format_ssh_target(record);
  std::shared_ptr<state::ForwardClient> removed;
  {
    auto guard = co_await ctx.state.forward_clients->mutex.lock();
    auto& table = ctx.state.forward_clients->value;
    if (auto it = table.find(target); it != table.end()) {
      removed = std::move(it->second);
      table.erase(it);
    }
  }
  if (removed) {
    std::optional<std::string> failure;
    try {
      co_await removed->close();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (failure) forward_log()->warn("Failed to close forward client {}: {}", target, *failure);
  }
  const hr::DockerClient gone = hr::DockerClient::remote(target, "");
  co_await state::invalidate_client_caches(ctx.state, gone);
}

}  // namespace

asio::awaitable<void> drop_docker_connection(const CommandContext& ctx, ipc::ForwardType client) {
  switch (client.kind()) {
    case ipc::ForwardKind::Local: {
      const hr::DockerClient local = local_engine_client(local_socket_of(std::get<0>(client.value)));
      co_await state::invalidate_client_caches(ctx.state, local);
      break;
    }
    case ipc::ForwardKind::Tcp: {
      const hr::DockerClient tcp = tcp_engine_client(std::get<ipc::TcpForwardData>(client.value));
      co_await state::invalidate_client_caches(ctx.state, tcp);
      break;
    }
    case ipc::ForwardKind::Wsl2: {
      const std::string key =
          state::docker_client_key(wsl2_engine_client(std::get<ipc::Wsl2ForwardData>(client.value).port));
      // Only the handle: the connection's other entries stay.
      ctx.state.docker_handles->remove_engine_client(key, /*last_used=*/false);
      break;
    }
    case ipc::ForwardKind::Remote:
      co_await drop_remote(ctx, std::get<ipc::RemoteClientConfig>(client.value));
      break;
    case ipc::ForwardKind::AppleContainer:
    case ipc::ForwardKind::ManagedEngine:
      break;
  }
}

}  // namespace tidewharf::gui::commands::forward_commands
