#include "gui/lifecycle/shutdown.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <boost/asio/this_coro.hpp>

#include "core/async/special_file.hpp"
#include "core/error/command_error.hpp"
#include "core/error/core_api_error.hpp"
#include "core/registry_http/transfer_threads.hpp"
#include "core/rpc/local_api_error.hpp"
#include "core/wsl/runtime.hpp"
#include "gui/lifecycle/lifecycle_log.hpp"
#include "gui/state/remote_client.hpp"
#include "gui/local_domain_proxy/proxy.hpp"
#include "gui/state/state_services.hpp"

namespace tidewharf::gui::lifecycle {

namespace asio = boost::asio;

namespace {

// How long the exit waits for the set-up's long tasks once stopped, and for
// the streams: first to end by their own stop (a monitor flushes its host's
// events), then, cut off, to let go.
constexpr std::chrono::milliseconds kLongTaskStopBound{2000};
constexpr std::chrono::milliseconds kStreamStopGrace{2000};
constexpr std::chrono::milliseconds kStreamCutOffBound{1000};
// And for the threads of downloads once stopped (each sees its stop within
// about a second).
constexpr std::chrono::milliseconds kTransferStopBound{3000};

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
  co_await state.dns_service->clear_names();
  co_await state.dns_service->stop_server();
  auto write = co_await state.dns_records->mutex.lock();
  state.dns_records->value.clear();
}

asio::awaitable<void> shutdown_local_domain_proxy(const state::AppState& state) {
  co_await local_domain_proxy::shutdown_local_domain_proxy(*state.local_domain_proxy);
}

asio::awaitable<void> shutdown_wsl_runtime(const state::AppState& state) {
  const std::optional<state::WslRuntime> runtime = co_await state::wsl_runtime_if_set(state);
  if (!runtime) co_return;
  co_await core::wsl::stop_wsl_health_monitor(*runtime);
}

asio::awaitable<void> stop_long_tasks(const state::AppState& state) {
  const std::vector<std::string> left = co_await state.long_tasks->stop(kLongTaskStopBound);
  if (!left.empty()) lifecycle_lib_log()->warn("Background tasks still running at exit: {}", fmt::join(left, ", "));
}

asio::awaitable<void> stop_streams(const state::AppState& state) {
  const std::vector<std::string> left = co_await state.stream_registry->stop_all(kStreamStopGrace, kStreamCutOffBound);
  if (!left.empty()) lifecycle_lib_log()->warn("Streams still running at exit: {}", fmt::join(left, ", "));
}

// A download still running (a catalogue sync, a tool install) posts its
// end to the runtime: its thread must be over before the runtime goes.
asio::awaitable<void> stop_transfers() {
  const std::size_t left = co_await core::registry_http::stop_transfer_threads_async(kTransferStopBound);
  if (left > 0) lifecycle_lib_log()->warn("Downloads still running at exit: {}", left);
}

}  // namespace

asio::awaitable<void> shutdown_services(ipc::IpcRuntimeState& ipc, state::AppState state) {
  // A call that waits on a pipe's other end (an export to or from a pipe
  // nobody opens or reads) or on an SSH host that does not answer would
  // never end by itself: the local endpoint's stop waits for its calls in
  // progress, and the runtime's drain for the commands. Those waits end
  // now, and so do those that begin later.
  core::async::stop_special_file_waits(co_await asio::this_coro::executor);
  state.forward_settings->stop->fire();
  co_await shutdown_ipc_server(ipc);
  co_await close_all_tunnels(state);
  co_await state::stop_all_forward_clients(state);
  co_await shutdown_k8s_dns(state);
  co_await shutdown_local_domain_proxy(state);
  co_await shutdown_wsl_runtime(state);
  co_await stop_long_tasks(state);
  co_await stop_streams(state);
  co_await stop_transfers();
  co_await state.event_storage->shutdown();
}

}  // namespace tidewharf::gui::lifecycle
