#include "core/wsl/detect.hpp"

#include "core/wsl/commands.hpp"
#include "core/wsl/health.hpp"
#include "core/wsl/rows.hpp"

namespace tidewharf::core::wsl {
namespace asio = boost::asio;

namespace {
constexpr std::chrono::seconds kListLimit{3};
constexpr std::chrono::seconds kDistroProbeLimit{10};
}  // namespace

asio::awaitable<bool> wsl_distro_installed(const WslRuntime& runtime) {
  auto listing = run_wsl_command(runtime, "wsl", {"-l", "-q"}, kListLimit);
  const auto out = co_await std::move(listing);
  co_return out.success && wsl_quiet_list_names(out.stdout_text, kWslDistro);
}

asio::awaitable<bool> wsl_distro_running(const WslRuntime& runtime) {
  auto listing = run_wsl_command(runtime, "wsl", {"-l", "-v"}, kListLimit);
  const auto out = co_await std::move(listing);
  co_return out.success && wsl_verbose_list_says_running(out.stdout_text, kWslDistro);
}

asio::awaitable<ipc::WslEngineStatus> detect_wsl_engine_status(const WslRuntime& runtime) {
  const auto snapshot = co_await wsl_daemon_snapshot(runtime);
  ipc::WslEngineStatus status;
  status.port = snapshot.port;
  status.daemon_state = snapshot.state;
  auto wsl_probe = wsl_command_succeeds(runtime, "wsl", {"--status"}, kListLimit);
  status.wsl_installed = co_await std::move(wsl_probe);
  auto vm_probe = wsl_command_succeeds(runtime, "sc", {"query", "vmcompute"}, kListLimit);
  status.vm_platform_enabled = co_await std::move(vm_probe);
  if (status.wsl_installed) status.distro_exists = co_await wsl_distro_installed(runtime);
  if (status.distro_exists) status.distro_running = co_await wsl_distro_running(runtime);
  if (status.distro_running) {
    auto dockerd = run_in_wsl_distro_with_timeout(runtime, {"pgrep", "-x", "dockerd"}, kDistroProbeLimit);
    status.dockerd_running = (co_await std::move(dockerd)).has_value();
    auto socat = run_in_wsl_distro_with_timeout(runtime, {"pgrep", "-x", "socat"}, kDistroProbeLimit);
    status.socat_running = (co_await std::move(socat)).has_value();
  }
  if (status.dockerd_running) {
    auto version = run_in_wsl_distro_with_timeout(runtime, {"docker", "version", "--format", "{{.Server.Version}}"},
                                                  kDistroProbeLimit);
    status.docker_version = co_await std::move(version);
  }
  if (snapshot.port) {
    const auto health = co_await check_wsl_daemon_health(runtime, *snapshot.port);
    status.healthy = health.healthy;
    status.health_reason = health.reason;
  } else {
    status.health_reason = ipc::WslHealthReason::PingFailed;
  }
  co_return status;
}

}  // namespace tidewharf::core::wsl
