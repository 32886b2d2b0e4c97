#include "core/async/task_set.hpp"

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/cancel_token.hpp"
#include "core/async/failure_of.hpp"
#include "core/async/spawn.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::async {

namespace asio = boost::asio;

struct TaskSet::State {
  mutable std::mutex mutex;
  std::uint64_t next_id = 0;
  std::map<std::uint64_t, std::string> running;
  CancelToken stop;
};

namespace {

asio::awaitable<void> run_until_stopped(asio::awaitable<void> task, CancelToken stop, std::string name) {
  using namespace asio::experimental::awaitable_operators;
  std::exception_ptr failure;
  co_await (keep_failure(std::move(task), failure) || stop.wait());
  if (!failure) co_return;
  if (!stop.cancelled()) std::rethrow_exception(failure);
  // Whatever the task threw as it was stopped (the runtime's cancellation,
  // or an error its cut-off call made of it) belongs to the stop.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    platform::module_logger("core.async")->debug("background task {} ended at its stop: {}", name, e.what());
  } catch (...) {
    platform::module_logger("core.async")->debug("background task {} ended at its stop", name);
  }
}

// The set's tasks are polled at this pace while a stop waits for them.
constexpr std::chrono::milliseconds kIdlePoll{10};

}  // namespace

TaskSet::TaskSet() : state_(std::make_shared<State>()) {}

void TaskSet::spawn(const asio::any_io_executor& executor, asio::awaitable<void> task, std::string name) const {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->next_id++;
    state_->running.emplace(id, name);
  }
  // On a strand (the executor's own when it is one): the race with the stop
  // below, and any race the task runs, lets its branches complete on any
  // thread of a runtime with several, which they must not do at the same
  // time.
  const bool on_strand = executor.target<asio::strand<asio::any_io_executor>>() != nullptr;
  const asio::any_io_executor serial = on_strand ? executor : asio::make_strand(executor);
  asio::co_spawn(serial, run_until_stopped(std::move(task), state_->stop, name),
                 [state = state_, id, name](std::exception_ptr error) {
                   log_task_failure(name, error);
                   std::lock_guard lock(state->mutex);
                   state->running.erase(id);
                 });
}

std::vector<std::string> TaskSet::running() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> names;
  for (const auto& [id, name] : state_->running) names.push_back(name);
  return names;
}

asio::awaitable<bool> TaskSet::wait_idle(std::chrono::milliseconds bound) const {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->running.empty()) co_return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) co_return false;
    timer.expires_at(std::min(until, now + kIdlePoll));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<std::vector<std::string>> TaskSet::stop(std::chrono::milliseconds bound) const {
  state_->stop.cancel();
  if (co_await wait_idle(bound)) co_return std::vector<std::string>{};
  co_return running();
}

}  // namespace tidewharf::core::async
