// Creating tunnels: the checks of the host and of every requested port,
// then one child per port, each recorded in the table and the store file.

#include <boost/asio/this_coro.hpp>

#include "core/async/blocking.hpp"
#include "core/async/spawn.hpp"
#include "core/backup/job_progress.hpp"
#include "core/engine/container_calls.hpp"
#include "core/managed_binary/status.hpp"
#include "core/tunnel/manager_state.hpp"
#include "core/tunnel/targets.hpp"

namespace tidewharf::core::tunnel {

namespace asio = boost::asio;
using error::CoreApiError;

namespace {

asio::awaitable<void> send_progress(TunnelCreateSender& progress, ipc::TunnelCreateProgress item) {
  if (!co_await progress.send(std::move(item))) throw CoreApiError::other("tunnel create stream closed");
}

void check_cancel(const streaming::CancelReceiver& cancel) {
  if (cancel.fired()) throw CoreApiError::other("tunnel create cancelled");
}

asio::awaitable<void> create_task(TunnelManager manager, TunnelCreateInput input, TunnelCreateSender progress,
                                  streaming::CancelReceiver cancel) {
  std::optional<CoreApiError> failure;
  try {
    co_await manager.create_tunnel(std::move(input), progress, std::move(cancel));
  } catch (const CoreApiError& e) {
    failure = e;
  } catch (const engine::EngineError& e) {
    failure = CoreApiError(e);
  }
  if (failure) {
    co_await progress.fail(std::move(*failure));
  } else {
    co_await progress.finish();
  }
}

// The caller's stop ends both the create and the stream run.
asio::awaitable<void> cancel_bridge(streaming::CancelReceiver caller, streaming::CancelSender token,
                                    streaming::CancelSender run) {
  co_await caller.wait();
  token.fire();
  run.fire();
}

}  // namespace

asio::awaitable<ipc::TunnelInfo> TunnelManager::start_target(const TunnelCreateInput& input,
                                                             const ipc::TunnelTarget& target, const TunnelKey& key,
                                                             streaming::CancelReceiver cancel) {
  const std::string origin = "http://" + format_port_bind_ip(target.host_ip) + ":" + std::to_string(target.host_port);
  std::error_code ec;
  std::filesystem::path executable = cloudflared_path(shared_->config.bin_dir);
  // The path recorded is the one the system reports for the running child,
  // so a later start can recognise it.
  if (auto canonical = std::filesystem::canonical(executable, ec); !ec) executable = canonical;
  auto executor = co_await asio::this_coro::executor;
  TunnelChildSpec spec{.executable = executable,
                       .origin = origin,
                       .timeout = shared_->config.start_timeout,
                       .detector = &shared_->detector};
  StartedTunnel started = co_await start_cloudflared(executor, spec, std::move(cancel));
  TunnelEntry entry{.record = PersistedTunnelEntry{.host_id = input.host_id,
                                                   .container_id = target.container_id,
                                                   .container_name = target.container_name,
                                                   .host_ip = target.host_ip,
                                                   .host_port = target.host_port,
                                                   .container_port = target.container_port,
                                                   .url = started.url,
                                                   .pid = started.pid,
                                                   .cloudflared_path = executable.string(),
                                                   .created_at = backup::rfc3339_utc(std::chrono::system_clock::now())},
                    .process = started.process,
                    .engine_client = input.engine,
                    .activity_guard = backend_host::track_session_activity()};
  ipc::TunnelInfo info = tunnel_info_from_entry(key, entry);
  {
    auto guard = co_await shared_->state_lock.lock();
    shared_->tunnels.insert_or_assign(key, std::move(entry));
  }
  spawn_tunnel_exit_monitor(executor, key, started.pid, started.process.exited());
  co_await persist_tunnels();
  co_return info;
}

asio::awaitable<void> TunnelManager::create_tunnel(TunnelCreateInput input, TunnelCreateSender& progress,
                                                   streaming::CancelReceiver cancel) {
  const auto& request = input.request;
  co_await send_progress(progress,
                         ipc::TunnelCreateProgress::resolving_targets(static_cast<std::uint32_t>(request.targets.size())));
  check_cancel(cancel);
  if (request.targets.empty()) throw CoreApiError::invalid_param("at least one tunnel target is required");
  if (auto reason = docker_host_ineligibility(input.client)) {
    throw CoreApiError::invalid_param("Docker host is not eligible for tunnels: " + std::string(reason_name(*reason)));
  }
  nlohmann::json inspect = co_await engine::inspect_container_raw(input.engine, request.container_id);
  reject_container_network_mode(inspect);
  const std::vector<ipc::TunnelTarget> candidates = list_tunnel_targets(input.host_id, std::nullopt, inspect);
  std::vector<ipc::TunnelTarget> resolved;
  for (const ipc::TunnelTargetSelector& selector : request.targets) {
    const ipc::TunnelTarget& target = select_tunnel_target(candidates, selector);
    const std::string where = target.host_ip + ":" + std::to_string(target.host_port);
    if (target.ineligible_reason) {
      throw CoreApiError::invalid_param("tunnel target " + where + " is not eligible: " +
                                        std::string(reason_name(*target.ineligible_reason)));
    }
    if (input.client.kind() == host_resolver::DockerClient::Kind::Wsl2) {
      const std::string ip = target.host_ip;
      const std::uint16_t port = target.host_port;
      // Named before the await: GCC destroys a lambda temporary's captures
      // in a co_await operand twice.
      auto probe = async::run_blocking([ip, port] { return is_local_port_open(ip, port); });
      const auto reason = co_await std::move(probe);
      if (reason) {
        throw CoreApiError::invalid_param("tunnel target " + where + " is not reachable from the daemon: " +
                                          std::string(reason_name(*reason)));
      }
    }
    resolved.push_back(target);
  }
  if (!managed_binary::metadata_readable(cloudflared_path(shared_->config.bin_dir))) {
    if (!request.install_if_missing || !shared_->config.installer) throw CoreApiError::not_found("cloudflared binary");
    co_await send_progress(progress, ipc::TunnelCreateProgress::installing());
    check_cancel(cancel);
    co_await ensure_cloudflared(cloudflared_binary_ctx(), [](const ipc::TunnelInstallProgress&) {});
    check_cancel(cancel);
  }
  std::uint32_t active = 0;
  for (const ipc::TunnelTarget& target : resolved) {
    check_cancel(cancel);
    const TunnelKey key{input.host_id, target.container_id, target.host_ip, target.host_port};
    std::optional<ipc::TunnelInfo> existing;
    {
      auto guard = co_await shared_->state_lock.lock();
      if (auto it = shared_->tunnels.find(key); it != shared_->tunnels.end()) {
        existing = tunnel_info_from_entry(key, it->second);
      } else if (shared_->starting.contains(key)) {
        throw CoreApiError::other("tunnel is already starting: " + key.text());
      } else {
        shared_->starting.insert(key);
      }
    }
    if (existing) {
      co_await send_progress(progress, ipc::TunnelCreateProgress::already_active(std::move(*existing)));
      ++active;
      continue;
    }
    std::exception_ptr failure;
    std::optional<ipc::TunnelInfo> info;
    try {
      ipc::TunnelStarting starting{input.host_id, target.host_ip, target.host_port, target.container_port};
      ipc::TunnelCreateProgress starting_item = ipc::TunnelCreateProgress::starting(std::move(starting));
      co_await send_progress(progress, std::move(starting_item));
      info = co_await start_target(input, target, key, cancel);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      auto guard = co_await shared_->state_lock.lock();
      shared_->starting.erase(key);
    }
    if (failure) std::rethrow_exception(failure);
    co_await send_progress(progress, ipc::TunnelCreateProgress::active(std::move(*info)));
    ++active;
  }
  co_await send_progress(progress, ipc::TunnelCreateProgress::completed(active));
}

TunnelCreateRun run_tunnel_create(const asio::any_io_executor& executor, TunnelManager manager,
                                  TunnelCreateInput input, streaming::CancelReceiver cancel) {
  auto channel = streaming::make_progress_channel<ipc::TunnelCreateProgress, CoreApiError>(executor);
  auto token = streaming::make_cancel_signal(executor);
  auto run = streaming::make_cancel_signal(executor);
  async::spawn_logged(executor, cancel_bridge(std::move(cancel), std::move(token.sender), std::move(run.sender)),
                      "tunnel create cancel");
  async::spawn_logged(executor,
                      create_task(std::move(manager), std::move(input), std::move(channel.sender),
                                  std::move(token.receiver)),
                      "tunnel create");
  return TunnelCreateRun{std::move(channel.producer), std::move(run.receiver)};
}

}  // namespace tidewharf::core::tunnel
