#include "gui/lifecycle/shutdown.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/error/command_error.hpp"
#include "core/error/core_api_error.hpp"
#include "core/rpc/local_api_error.hpp"
#include "core/wsl/runtime.hpp"
#include "gui/lifecycle/lifecycle_log.hpp"
#include "gui/state/remote_client.hpp"
#include "gui/local_domain_proxy/proxy.hpp"
#include "gui/state/state_services.hpp"

namespace tidewharf::gui::lifecycle {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> shutdown_ipc_server(ipc::IpcRuntimeState& ipc) {
  std::optional<ipc::IpcServerHandle> handle = ipc::take_ipc_server_handle(ipc);
  if (!handle) co_return;
  std::optional<std::string> failure;
  try {
    co_await ipc::stop_ipc_server(std::move(*handle));
  } catch (const core::rpc::LocalApiError& e) {
    failure = e.what();
  }
  if (failure) lifecycle_lib_log()->warn("Failed to shutdown IPC server cleanly: {}", *failure);
}

asio::awaitable<void> close_all_tunnels(const state::AppState& state) {
  std::optional<state::TunnelManager> manager;
  std::optional<std::string> failure;
  try {
    manager.emplace(co_await state::tunnel_manager(state));
  } catch (const core::error::CommandError& e) {
    failure = e.what();
  }
  if (!manager) {
    lifecycle_lib_log()->warn("Failed to access tunnel manager during shutdown: {}", *failure);
    co_return;
  }
  try {
    co_await manager->close_all_tunnels();
  } catch (const core::error::CoreApiError& e) {
    failure = e.what();
  }
  if (failure) lifecycle_lib_log()->warn("Failed to close managed tunnels: {}", *failure);
}

asio::awaitable<void> shutdown_k8s_dns(const state::AppState& state) {
  auto write = co_await state.dns_records->mutex.lock();
  state.dns_records->value.clear();
}

asio::awaitable<void> shutdown_local_domain_proxy(const state::AppState& state) {
  std::shared_ptr<local_domain_proxy::LocalDomainProxy> proxy;
  {
    auto guard = co_await state.local_domain_proxy_state->mutex.lock();
    proxy = state.local_domain_proxy_state->proxy;
  }
  if (proxy) co_await local_domain_proxy::shutdown_local_domain_proxy(*proxy);
}

asio::awaitable<void> shutdown_wsl_runtime(const state::AppState& state) {
  const std::optional<state::WslRuntime> runtime = co_await state::wsl_runtime_if_set(state);
  if (!runtime) co_return;
  co_await core::wsl::stop_wsl_health_monitor(*runtime);
}

}  // namespace

asio::awaitable<void> shutdown_services(ipc::IpcRuntimeState& ipc, state::AppState state) {
  co_await shutdown_ipc_server(ipc);
  co_await close_all_tunnels(state);
  co_await state::stop_all_forward_clients(state);
  co_await shutdown_k8s_dns(state);
  co_await shutdown_local_domain_proxy(state);
  co_await shutdown_wsl_runtime(state);
  co_await state.event_storage->shutdown();
}

}  // namespace tidewharf::gui::lifecycle
