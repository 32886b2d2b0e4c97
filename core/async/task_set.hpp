#pragma once

// Long tasks a program starts and must stop before its runtime goes: every
// task of the set runs against the set's one stop, so stop() ends each at
// its current suspension point and waits for all of them to have ended.
// Copies share one set; usable from any thread.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::async {

class TaskSet {
 public:
  TaskSet();

  // Starts `task` on `executor`. A failure is logged as spawn_logged logs
  // it; an end that the set's stop caused is no failure. A task started
  // once the set is stopped is stopped at its first suspension.
  void spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task, std::string name) const;

  // The names of the tasks still running, in the order they were started.
  std::vector<std::string> running() const;

  // Waits until no task of the set runs or `bound` has passed, without
  // stopping any; whether none runs.
  boost::asio::awaitable<bool> wait_idle(std::chrono::milliseconds bound) const;

  // Stops every task and waits up to `bound` for all of them to end; the
  // names of those still running then (none when all ended).
  boost::asio::awaitable<std::vector<std::string>> stop(std::chrono::milliseconds bound) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tidewharf::core::async
