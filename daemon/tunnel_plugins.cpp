/*
 * Ties the tunnel manager to the daemon's life: recovery blocks the start-up, a watcher sweeps at
 * a fixed interval while the daemon runs, and the shutdown closes the tunnels. The watcher works
 * with two signals, one that asks its loop to stop and one that the loop fires once it has ended.
 * So request_stop has to come before join, because the loop runs on until it is asked.
 */
#include "daemon/tunnel_plugins.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/spawn.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "daemon/context.hpp"
#include "platform/logging.hpp"

namespace tidewharf::daemon {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
namespace streaming = core::streaming;

asio::awaitable<void> wait_stop(streaming::CancelReceiver& stop) { co_await stop.wait(); }

// as_tuple hands the timer's error back as a value, so a wait cancelled because the stop came
// first ends without throwing.
asio::awaitable<void> wait_tick(asio::steady_timer& timer) {
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  (void)ec;
}

// Sweeps until stopped; a stop that comes during a sweep takes effect once
// the sweep (and its closing) is over.
asio::awaitable<void> watch_tunnel_containers(core::tunnel::TunnelManager manager, streaming::CancelReceiver stop,
                                              std::chrono::milliseconds interval, streaming::CancelSender done) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    timer.expires_at(next);
    auto woke = co_await (wait_stop(stop) || wait_tick(timer));
    // Index 0 is the left operand, the stop; index 1 is the tick.
    if (woke.index() == 0) break;
    // Counted from the last deadline, not from the end of the sweep, so sweep times do not add up:
    // at 30 s, a 4 s sweep is followed by a 26 s wait. After a sweep longer than the interval the
    // deadline is already past and the next one starts at once.
    next += interval;
    try {
      co_await manager.sweep_tunnels();
    } catch (const core::error::CoreApiError& e) {
      // A sweep that fails closes nothing; the next tick tries again.
      platform::module_logger("tidewharf_daemon::tunnels")->debug("tunnel sweep failed: {}", e.what());
    }
  }
  done.fire();
}

class TunnelWatcher final : public BackgroundWorker {
 public:
  // The coroutine gets the receiver of stop_ and the sender of done_; the object keeps the other
  // halves for request_stop and join.
  TunnelWatcher(const WorkerStart& start, std::chrono::milliseconds interval)
      : stop_(streaming::make_cancel_signal(start.executor)), done_(streaming::make_cancel_signal(start.executor)) {
    core::async::spawn_logged(start.executor,
                              watch_tunnel_containers(daemon_tunnel_manager(start.context), std::move(stop_.receiver),
                                                      interval, std::move(done_.sender)),
                              "tunnel watcher");
  }
  void request_stop() override { stop_.sender.fire(); }
  asio::awaitable<void> join() override { co_await done_.receiver.wait(); }

 private:
  streaming::CancelSignal stop_;
  streaming::CancelSignal done_;
};

// The start-up waits for the recovery: it runs to its end on a loop of its
// own before the server exists.
void recover_daemon_tunnels(const DaemonContext& context) {
  asio::io_context io;
  std::exception_ptr failure;
  const core::tunnel::TunnelManager manager = daemon_tunnel_manager(context);
  // The handler only stores the exception. It is rethrown after run() returns, so a failed
  // recovery reaches the caller as an ordinary exception.
  asio::co_spawn(io, manager.recover_persisted_tunnels(),
                 [&failure](std::exception_ptr e) { failure = e; });
  io.run();
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> close_daemon_tunnels(const DaemonContext& context) {
  // The temporary manager lives until the whole co_await expression ends, so it is still there
  // while the tunnels close.
  co_await daemon_tunnel_manager(context).close_all_tunnels();
}

}  // namespace

WorkerFactory tunnel_watcher_factory(std::chrono::milliseconds interval) {
  return [interval](const WorkerStart& start) { return std::make_unique<TunnelWatcher>(start, interval); };
}

void add_tunnel_plugins(DaemonPlugins& plugins) {
  plugins.recover_tunnels = &recover_daemon_tunnels;
  plugins.close_tunnels = &close_daemon_tunnels;
  plugins.workers[WorkerSlot::TunnelWatcher] = tunnel_watcher_factory();
}

}  // namespace tidewharf::daemon
