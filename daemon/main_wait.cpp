#include "daemon/main_wait.hpp"

#include <csignal>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/backend_host/lifecycle.hpp"

namespace tidewharf::daemon {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<WaitOutcome> wait_for_shutdown_signal(core::backend_host::DaemonLifecycle& lifecycle,
                                                      BackendServer& server) {
  auto executor = co_await asio::this_coro::executor;
  // Destroying the set at the end of the wait gives the signals their default
  // handling back.
  asio::signal_set signals(executor);
  boost::system::error_code ec;
  signals.add(SIGINT, ec);
  if (!ec) signals.add(SIGTERM, ec);
  if (ec) {
    co_return WaitOutcome{.kind = WaitOutcome::Kind::CtrlC,
                          .ctrl_c_error = DaemonError::wrap("failed to wait for ctrl_c", boost::system::system_error(ec))};
  }
  auto interrupted = signals.async_wait(asio::use_awaitable);
  auto idle = lifecycle.wait_until_idle();
  auto server_end = server.completion();
  auto first = co_await (std::move(interrupted) || std::move(idle) || std::move(server_end));
  switch (first.index()) {
    case 0:
      co_return WaitOutcome{.kind = WaitOutcome::Kind::CtrlC};
    case 1:
      co_return WaitOutcome{.kind = WaitOutcome::Kind::IdleTimeout};
    default:
      co_return WaitOutcome{.kind = WaitOutcome::Kind::ServerExited, .server = std::get<2>(std::move(first))};
  }
}

}  // namespace tidewharf::daemon
