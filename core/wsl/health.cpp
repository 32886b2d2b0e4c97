/*
 * Judges the engine from the outside in: distro running, relay port accepting, "docker info"
 * answering, dockerd in the process list. A failed ping does not end the check, but a stopped
 * distro, a failed listing or a hanging "docker info" does. The monitor is a separate loop that
 * ends through its stop channel. Bounded waits are races with ||, which cancels the loser.
 */
#include "core/wsl/health.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error/core_api_error.hpp"
#include "core/wsl/commands.hpp"
#include "core/wsl/detect.hpp"
#include "core/wsl/runtime_shared.hpp"
#include "ipc_types/host.hpp"

namespace tidewharf::core::wsl {
namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using ipc::WslHealthReason;

namespace {

// The version probe: "docker info" answered with a non-empty version.
asio::awaitable<bool> docker_info_answers(const WslRuntime& runtime) {
  try {
    auto probe = run_in_wsl_distro_with_timeout(runtime, {"docker", "info", "--format", "{{.ServerVersion}}"},
                                                std::chrono::seconds(10));
    const auto out = co_await std::move(probe);
    // Output of whitespace alone is no answer: " \n" trims to nothing and gives false.
    co_return out && !ipc::trim_unicode(*out).empty();
  } catch (const error::CoreApiError&) {
    // A probe that cannot run counts as an engine that does not answer.
    co_return false;
  }
}

asio::awaitable<bool> dockerd_listed(const WslRuntime& runtime) {
  try {
    auto probe = run_in_wsl_distro_with_timeout(runtime, {"pgrep", "-x", "dockerd"}, std::chrono::seconds(10));
    const auto out = co_await std::move(probe);
    // Only the success of pgrep counts; the process id it prints is ignored.
    co_return out.has_value();
  } catch (const error::CoreApiError&) {
    co_return false;
  }
}

}  // namespace

asio::awaitable<bool> loopback_port_accepts(std::uint16_t port, std::chrono::milliseconds limit) {
  const auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::socket socket(executor);
  asio::steady_timer timer(executor, limit);
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  // as_tuple makes a refused connection an ordinary result that ends the race at once. Thrown as
  // an exception, it would leave || waiting for the timer.
  auto first = co_await (socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable)) ||
                         timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (first.index() != 0) co_return false;
  const auto [ec] = std::get<0>(first);
  co_return !ec;
}

asio::awaitable<WslHealthReport> check_wsl_daemon_health(const WslRuntime& runtime, std::uint16_t port) {
  WslHealthReport report;
  try {
    // Comes before the probes inside the distro, because running a command with "wsl -d" boots a
    // stopped one.
    if (!co_await wsl_distro_running(runtime)) {
      report.reason = WslHealthReason::VmStopped;
      co_return report;
    }
  } catch (const error::CoreApiError&) {
    // A failed listing leaves the distro's state unknown, so it is reported as Timeout whatever
    // the error was.
    report.reason = WslHealthReason::Timeout;
    co_return report;
  }
  const auto& timings = runtime.config().timings;
  // The check goes on after a failed ping, so the report can show a live engine behind a dead
  // relay.
  report.ping_ok = co_await loopback_port_accepts(port, timings.ping_limit);
  {
    // Separate from the probe's own 10-second limit. Reaching this deadline gives Timeout, while a
    // probe that fails by itself gives false and so DockerInfoFailed.
    asio::steady_timer deadline(co_await asio::this_coro::executor, timings.docker_info_deadline);
    auto first = co_await (docker_info_answers(runtime) || deadline.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (first.index() != 0) {
      // The abandoned probe is cancelled with its child; its answer is moot.
      report.reason = WslHealthReason::Timeout;
      co_return report;
    }
    report.docker_info_ok = std::get<0>(first);
  }
  report.dockerd_running = co_await dockerd_listed(runtime);
  report.healthy = report.ping_ok && report.docker_info_ok && report.dockerd_running;
  if (!report.healthy) {
    // The first failing layer names the reason: when both the ping and "docker info" fail, it is
    // PingFailed.
    report.reason = !report.ping_ok          ? WslHealthReason::PingFailed
                    : !report.docker_info_ok ? WslHealthReason::DockerInfoFailed
                                             : WslHealthReason::ProcessMissing;
  }
  co_return report;
}

asio::awaitable<void> run_wsl_health_monitor(WslRuntime runtime, std::shared_ptr<detail::MonitorStop> stop) {
  auto& monitors = runtime.shared()->monitors;
  ++monitors;
  // Counting down in a destructor keeps the number of monitors right on every way out, exceptions
  // included.
  struct Leave {
    std::atomic<int>& count;
    ~Leave() { --count; }
  } leave{monitors};
  asio::steady_timer tick(co_await asio::this_coro::executor);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    // A tick only looks: the record is read under its lock and let go.
    co_await wsl_daemon_snapshot(runtime);
    // Counted from the previous deadline, not from now, so the time a tick takes does not stretch
    // the period.
    next += runtime.config().timings.monitor_period;
    tick.expires_at(next);
    auto first = co_await (tick.async_wait(asio::as_tuple(asio::use_awaitable)) ||
                           stop->channel.async_receive(asio::as_tuple(asio::use_awaitable)));
    // Index 1 is the stop channel. Closing it completes the receive with an error, which as_tuple
    // returns as a value, so the loop ends quietly.
    if (first.index() == 1) co_return;
  }
}

}  // namespace tidewharf::core::wsl
