#include "core/wsl/lifecycle.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error/core_api_error.hpp"
#include "core/wsl/commands.hpp"
#include "core/wsl/health.hpp"
#include "core/wsl/state_file.hpp"

namespace tidewharf::core::wsl {
namespace asio = boost::asio;
using error::CoreApiError;

namespace {

constexpr std::chrono::seconds kDistroCommandLimit{10};
constexpr int kSocketChecks = 60;
constexpr int kSocatChecks = 20;
constexpr int kReachAttempts = 30;

CoreApiError socket_failure(const char* what) {
  const std::error_code code(errno, std::generic_category());
  return CoreApiError(error::IoError{code, std::string(what) + ": " + code.message()});
}

asio::awaitable<void> pause_for(std::chrono::milliseconds pause) {
  asio::steady_timer timer(co_await asio::this_coro::executor, pause);
  co_await timer.async_wait(asio::use_awaitable);
}

// Repeats the check with a pause after each miss; false when all missed.
template <class Check>
asio::awaitable<bool> wait_until(int attempts, std::chrono::milliseconds pause, Check check) {
  for (int i = 0; i < attempts; ++i) {
    if (co_await check()) co_return true;
    co_await pause_for(pause);
  }
  co_return false;
}

// The start's engine job: a fresh port, then the sequence.
asio::awaitable<std::uint16_t> start_engine_job(const WslRuntime& runtime) {
  co_return co_await launch_engine_in_distro(runtime, free_loopback_port());
}

}  // namespace

std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw socket_failure("create a loopback socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const auto failure = socket_failure("bind a loopback port");
    ::close(fd);
    throw failure;
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

asio::awaitable<std::string> run_in_wsl_distro_checked(const WslRuntime& runtime, std::vector<std::string> words) {
  auto out = co_await run_in_wsl_distro_with_timeout(runtime, std::move(words), kDistroCommandLimit);
  co_return out.value_or(std::string());
}

std::string wsl_engine_launch_script(std::uint16_t port) {
  return "containerd > /var/log/containerd.log 2>&1 & dockerd --host unix:///var/run/docker.sock > "
         "/var/log/dockerd.log 2>&1 & socat TCP-LISTEN:" +
         std::to_string(port) +
         ",fork,bind=127.0.0.1,reuseaddr UNIX-CONNECT:/var/run/docker.sock > /var/log/socat.log 2>&1 & exec sleep "
         "infinity";
}

asio::awaitable<std::uint16_t> launch_engine_in_distro(const WslRuntime& runtime, std::uint16_t port) {
  const auto& timings = runtime.config().timings;
  auto folders = run_in_wsl_distro_checked(runtime, {"mkdir", "-p", "/run/containerd", "/var/run", "/var/log"});
  co_await std::move(folders);
  auto cgroups = run_in_wsl_distro_checked(
      runtime, {"sh", "-c",
                "{ mountpoint -q /sys/fs/cgroup 2>/dev/null || grep -q cgroup2 /proc/mounts 2>/dev/null; } || "
                "{ mkdir -p /sys/fs/cgroup && mount -t cgroup2 none /sys/fs/cgroup 2>/dev/null; }; true"});
  co_await std::move(cgroups);
  co_await stop_engine_in_distro(runtime);
  auto launch = runtime.runner().spawn_detached("wsl", wsl_distro_args({"sh", "-c", wsl_engine_launch_script(port)}));
  co_await std::move(launch);

  const bool socket_ready = co_await wait_until(kSocketChecks, timings.socket_pause, [&]() -> asio::awaitable<bool> {
    auto check = run_in_wsl_distro_checked(runtime, {"sh", "-c", "[ -S /var/run/docker.sock ] && echo ready"});
    const auto out = co_await std::move(check);
    co_return out.find("ready") != std::string::npos;
  });
  if (!socket_ready) throw CoreApiError::other("timed out waiting for docker.sock");

  const std::string relay_check = "echo | nc -w1 127.0.0.1 " + std::to_string(port) + " >/dev/null 2>&1 && echo listening";
  const bool relay_ready = co_await wait_until(kSocatChecks, timings.socat_pause, [&]() -> asio::awaitable<bool> {
    auto check = run_in_wsl_distro_checked(runtime, {"sh", "-c", relay_check});
    const auto out = co_await std::move(check);
    co_return out.find("listening") != std::string::npos;
  });
  if (!relay_ready) throw CoreApiError::other("timed out waiting for socat");

  const bool reachable = co_await wait_until(kReachAttempts, timings.reach_pause, [&]() -> asio::awaitable<bool> {
    co_return co_await loopback_port_accepts(port, timings.reach_connect_limit);
  });
  if (!reachable) {
    throw CoreApiError::other("WSL2 port " + std::to_string(port) + " not reachable from Windows host after 30s");
  }
  co_return port;
}

asio::awaitable<void> stop_engine_in_distro(const WslRuntime& runtime) {
  const std::vector<std::vector<std::string>> kills{
      {"pkill", "socat"},
      {"pkill", "dockerd"},
      {"pkill", "containerd"},
      {"sh", "-c", "pkill -f 'sleep infinity' 2>/dev/null; true"}};
  for (const auto& words : kills) {
    try {
      co_await run_wsl_command(runtime, "wsl", wsl_distro_args(words), kDistroCommandLimit);
    } catch (const CoreApiError&) {
      // A process that is not running, or a kill that hangs, is no failure:
      // the removal below reports a distro that cannot be reached.
    }
  }
  auto removal = run_in_wsl_distro_checked(runtime, {"rm", "-f", "/var/run/docker.sock", "/var/run/docker.pid",
                                                     "/run/containerd/containerd.sock", "/var/log/dockerd.log",
                                                     "/var/log/containerd.log", "/var/log/socat.log"});
  co_await std::move(removal);
}

asio::awaitable<std::uint16_t> start_wsl_daemon(const WslRuntime& runtime) {
  const auto first = co_await wsl_daemon_snapshot(runtime);
  if (first.port && (co_await check_wsl_daemon_health(runtime, *first.port)).healthy) co_return *first.port;

  auto launching = co_await runtime.launch_lock().lock();
  // The start this one waited for may have brought the engine up.
  const auto before = co_await wsl_daemon_snapshot(runtime);
  if (before.port && before.port != first.port &&
      (co_await check_wsl_daemon_health(runtime, *before.port)).healthy) {
    co_return *before.port;
  }
  if (before.port && before.state == WslDaemonState::Running) {
    co_await transition_wsl_daemon_state(runtime, WslDaemonState::Degraded);
  }
  co_await transition_wsl_daemon_state(runtime, WslDaemonState::Starting);
  const std::uint16_t port = co_await start_engine_job(runtime);
  co_await store_wsl_daemon_running(runtime, port);
  write_wsl_state_file(runtime.config().data_dir, port, "running", 0);
  co_await restart_wsl_health_monitor(runtime);
  co_return port;
}

asio::awaitable<void> restart_wsl_daemon(const WslRuntime& runtime) {
  const auto snapshot = co_await wsl_daemon_snapshot(runtime);
  if (!snapshot.port) throw CoreApiError::other("Docker daemon is not running");
  const std::uint16_t port = *snapshot.port;
  co_await stop_wsl_health_monitor(runtime);
  {
    auto launching = co_await runtime.launch_lock().lock();
    co_await stop_engine_in_distro(runtime);
    co_await launch_engine_in_distro(runtime, port);
  }
  co_await store_wsl_daemon_running(runtime, port);
  write_wsl_state_file(runtime.config().data_dir, port, "running", 0);
  co_await restart_wsl_health_monitor(runtime);
}

asio::awaitable<void> stop_wsl_daemon(const WslRuntime& runtime) {
  const auto snapshot = co_await wsl_daemon_snapshot(runtime);
  if (snapshot.state == WslDaemonState::Idle) {
    co_await stop_wsl_health_monitor(runtime);
    remove_wsl_state_file(runtime.config().data_dir);
    co_return;
  }
  co_await transition_wsl_daemon_state(runtime, WslDaemonState::Stopping);
  co_await stop_wsl_health_monitor(runtime);
  co_await stop_engine_in_distro(runtime);
  co_await store_wsl_daemon_idle(runtime);
  remove_wsl_state_file(runtime.config().data_dir);
}

asio::awaitable<std::optional<std::uint16_t>> recover_wsl_engine(const WslRuntime& runtime) {
  const auto file = read_wsl_state_file(runtime.config().data_dir);
  if (!file) co_return std::nullopt;
  if (file->state != "running") {
    remove_wsl_state_file(runtime.config().data_dir);
    co_return std::nullopt;
  }
  co_await store_wsl_daemon_running(runtime, file->port);
  co_await restart_wsl_health_monitor(runtime);
  co_return file->port;
}

}  // namespace tidewharf::core::wsl
