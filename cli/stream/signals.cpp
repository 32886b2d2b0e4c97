#include "cli/stream/signals.hpp"

#include <csignal>
#include <cstdio>
#include <exception>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cli/cli_error.hpp"

namespace tidewharf::cli::stream {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

void warn_on_stderr(const std::string& line) {
  const auto text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

asio::awaitable<void> wait_for_signal(int signal_number, WarningSink warn) {
  auto executor = co_await asio::this_coro::executor;
  asio::signal_set signals(executor);
  boost::system::error_code ec;
  signals.add(signal_number, ec);
  if (ec) {
    warn("warning: cannot listen for Ctrl-C (" + ec.message() + "); the command cannot be interrupted cleanly");
    // No interrupt branch: a wait that only its race's end cancels.
    asio::steady_timer never(executor, asio::steady_timer::time_point::max());
    auto [wait_ec] = co_await never.async_wait(asio::as_tuple(asio::use_awaitable));
    (void)wait_ec;
    co_return;
  }
  auto [wait_ec, signal] = co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
  (void)wait_ec;
  (void)signal;
}

asio::awaitable<void> wait_for_ctrl_c() { return wait_for_signal(SIGINT, warn_on_stderr); }

namespace {

struct Interrupted {};

// The race ends with the first branch that succeeds, so the work must not
// end in an exception: its failure is carried as a value.
asio::awaitable<std::exception_ptr> work_as_value(asio::awaitable<void> work) {
  try {
    co_await std::move(work);
  } catch (...) {
    co_return std::current_exception();
  }
  co_return nullptr;
}

asio::awaitable<Interrupted> interrupt_as_value() {
  co_await wait_for_ctrl_c();
  co_return Interrupted{};
}

}  // namespace

asio::awaitable<void> run_interruptible(asio::awaitable<void> work) {
  auto raced = co_await (work_as_value(std::move(work)) || interrupt_as_value());
  if (std::holds_alternative<Interrupted>(raced)) throw CliError::interrupted(kInterruptExitCode);
  if (auto failure = std::get<std::exception_ptr>(raced)) std::rethrow_exception(failure);
}

}  // namespace tidewharf::cli::stream
