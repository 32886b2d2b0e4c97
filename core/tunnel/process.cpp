#include "core/tunnel/process.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/spawn.hpp"
#include "core/tunnel/tunnel_log.hpp"
#include "platform/child_process.hpp"

namespace tidewharf::core::tunnel {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using error::CoreApiError;
using Child = std::shared_ptr<platform::ChildLines>;

CoreApiError io_failure(const std::system_error& e) { return CoreApiError(error::IoError::from(e)); }

asio::awaitable<void> wait_deadline(asio::steady_timer& timer) {
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  (void)ec;
}

asio::awaitable<void> wait_cancel(core::streaming::CancelReceiver& cancel) { co_await cancel.wait(); }

// Ends a child that is still running (its own process group) and waits for
// it. Throws CoreApiError Io.
asio::awaitable<void> stop_starting_child(platform::ChildLines& child) {
  try {
    if (child.exited()) co_return;
    child.kill();
    co_await child.wait();
  } catch (const std::system_error& e) {
    throw io_failure(e);
  }
}

// The child's lines as the start sequence reads them. The pump reads the
// child's pipes for as long as the child lives, so that it never stalls on a
// full pipe; once the start is over (`discard`), it drops what it reads.
struct LinePump {
  explicit LinePump(const asio::any_io_executor& executor) : lines(executor, 1024) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<std::string>)> lines;
  std::atomic<bool> discard{false};
};

asio::awaitable<void> pump_output(Child child, std::shared_ptr<LinePump> pump) {
  try {
    while (auto line = co_await child->next()) {
      if (!pump->discard) pump->lines.try_send(boost::system::error_code{}, std::move(line->text));
    }
  } catch (const std::system_error& e) {
    // A pipe that fails only stops the reading; the exit is still watched.
    tunnel_log()->debug("cloudflared output ended: {}", e.what());
  }
  pump->lines.try_send(boost::system::error_code{}, std::nullopt);
}

asio::awaitable<std::optional<std::string>> next_line(LinePump& pump) {
  auto [ec, line] = co_await pump.lines.async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) throw std::system_error(std::error_code(ec), "read cloudflared output");
  co_return line;
}

// Once the start is over, whatever its outcome, the pump only drains.
struct DiscardWhenDone {
  LinePump& pump;
  ~DiscardWhenDone() { pump.discard = true; }
};

asio::awaitable<void> wait_exit(Child child) {
  try {
    co_await child->wait();
  } catch (const std::system_error& e) {
    throw io_failure(e);
  }
}

}  // namespace

struct TunnelProcess::State {
  explicit State(const asio::any_io_executor& executor)
      : stop(core::streaming::make_cancel_signal(executor)),
        exited(core::streaming::make_cancel_signal(executor)),
        done(core::streaming::make_cancel_signal(executor)) {}
  std::mutex mutex;
  core::streaming::CancelSignal stop;
  core::streaming::CancelSignal exited;
  core::streaming::CancelSignal done;
  std::exception_ptr failure;
};

void TunnelProcess::stop() {
  std::lock_guard lock(state_->mutex);
  state_->stop.sender.fire();
}

asio::awaitable<void> TunnelProcess::join() {
  co_await state_->done.receiver.wait();
  std::exception_ptr failure;
  {
    std::lock_guard lock(state_->mutex);
    failure = state_->failure;
  }
  if (failure) std::rethrow_exception(failure);
}

core::streaming::CancelReceiver TunnelProcess::exited() const { return state_->exited.receiver; }

namespace {

// Owns the child from its announced address on: ends when the child exits
// or when the stop signal fires (then it ends the child).
asio::awaitable<void> process_task(Child child, std::shared_ptr<TunnelProcess::State> state) {
  std::exception_ptr failure;
  try {
    core::streaming::CancelReceiver stop = state->stop.receiver;
    auto outcome = co_await (wait_exit(child) || wait_cancel(stop));
    if (outcome.index() == 1) co_await stop_starting_child(*child);
  } catch (const CoreApiError&) {
    failure = std::current_exception();
  }
  std::lock_guard lock(state->mutex);
  state->failure = failure;
  state->exited.sender.fire();
  state->done.sender.fire();
}

}  // namespace

std::string timeout_text(std::chrono::milliseconds timeout) {
  if (timeout < std::chrono::seconds(1)) return std::to_string(timeout.count()) + "ms";
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + "s";
}

asio::awaitable<StartedTunnel> start_cloudflared(const asio::any_io_executor& executor, const TunnelChildSpec& spec,
                                                 core::streaming::CancelReceiver cancel) {
  platform::ChildCommand command{.program = spec.executable.string(), .args = {"tunnel", "--url", spec.origin}};
  Child child;
  try {
    child = std::make_shared<platform::ChildLines>(executor, command);
  } catch (const std::system_error& e) {
    throw io_failure(e);
  }
  auto pump = std::make_shared<LinePump>(executor);
  DiscardWhenDone discard_later{*pump};
  async::spawn_logged(executor, pump_output(child, pump), "cloudflared output");
  asio::steady_timer deadline(executor);
  deadline.expires_after(spec.timeout);
  RecentOutput recent;
  bool output_open = true;
  std::optional<std::string> url;
  while (!url) {
    // 0: a line or the end of output, 1: the exit, 2: the deadline, 3: cancel.
    int event = 0;
    int exit_code = 0;
    std::optional<std::string> line;
    try {
      if (output_open) {
        auto got = co_await (next_line(*pump) || wait_deadline(deadline) || wait_cancel(cancel));
        if (got.index() == 0) {
          line = std::move(std::get<0>(got));
        } else {
          event = static_cast<int>(got.index()) + 1;
        }
      } else {
        auto got = co_await (child->wait() || wait_deadline(deadline) || wait_cancel(cancel));
        event = static_cast<int>(got.index()) + 1;
        if (got.index() == 0) exit_code = std::get<0>(got);
      }
    } catch (const std::system_error& e) {
      throw io_failure(e);
    }
    if (event == 0) {
      if (!line) {
        output_open = false;
        continue;
      }
      recent.push(*line);
      url = spec.detector->extract(*line);
      continue;
    }
    if (event == 1) {
      throw cloudflared_output_tail(
          "cloudflared exited with exit code: " + std::to_string(exit_code) + " before publishing a tunnel URL",
          recent);
    }
    co_await stop_starting_child(*child);
    if (event == 2) throw cloudflared_output_tail("cloudflared startup timed out after " + timeout_text(spec.timeout), recent);
    throw CoreApiError::other("cloudflared startup cancelled");
  }
  const int pid = child->pid();
  if (pid <= 0) throw CoreApiError::other("cloudflared process has no pid");
  auto state = std::make_shared<TunnelProcess::State>(executor);
  async::spawn_logged(executor, process_task(child, state), "cloudflared process");
  co_return StartedTunnel{std::move(*url), static_cast<std::uint32_t>(pid), TunnelProcess(state)};
}

}  // namespace tidewharf::core::tunnel
