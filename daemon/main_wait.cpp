#include "daemon/main_wait.hpp"

#include <csignal>
#include <random>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/backend_host/lifecycle.hpp"

namespace tidewharf::daemon {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

int first_branch() {
  thread_local std::minstd_rand random{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 2)(random);
}

}  // namespace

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
  // Each branch ends with its own outcome, so that the three can be raced in
  // any order.
  const auto ctrl_c = [&]() -> asio::awaitable<WaitOutcome> {
    co_await signals.async_wait(asio::use_awaitable);
    co_return WaitOutcome{.kind = WaitOutcome::Kind::CtrlC};
  };
  const auto idle = [&]() -> asio::awaitable<WaitOutcome> {
    co_await lifecycle.wait_until_idle();
    co_return WaitOutcome{.kind = WaitOutcome::Kind::IdleTimeout};
  };
  const auto server_end = [&]() -> asio::awaitable<WaitOutcome> {
    ServerCompletion completion = co_await server.completion();
    co_return WaitOutcome{.kind = WaitOutcome::Kind::ServerExited, .server = std::move(completion)};
  };
  // The branches are started, and so looked at, from a random one on: when
  // two are ready together, neither always wins.
  std::variant<WaitOutcome, WaitOutcome, WaitOutcome> first;
  switch (first_branch()) {
    case 0: first = co_await (ctrl_c() || idle() || server_end()); break;
    case 1: first = co_await (idle() || server_end() || ctrl_c()); break;
    default: first = co_await (server_end() || ctrl_c() || idle()); break;
  }
  co_return std::visit([](WaitOutcome& outcome) { return std::move(outcome); }, first);
}

}  // namespace tidewharf::daemon
