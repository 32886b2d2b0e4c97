#pragma once

// Waits for several operations at once and keeps every outcome: one failing
// operation neither cancels the others nor hides their results.

#include <cstddef>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tidewharf::core::async {

// What one joined operation came to: its value, or the exception it ended
// with. `get()` hands over the value or throws that exception again.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;

  bool ok() const { return value.has_value(); }
  T& get() {
    if (error) std::rethrow_exception(error);
    return *value;
  }
};

template <class T>
boost::asio::awaitable<Outcome<T>> capture_outcome(boost::asio::awaitable<T> operation) {
  // The awaited value goes into a named local first: the compiler mishandles
  // the lifetime of a temporary awaited inside a braced initialiser.
  Outcome<T> outcome;
  try {
    outcome.value.emplace(co_await std::move(operation));
  } catch (...) {
    outcome.error = std::current_exception();
  }
  co_return outcome;
}

// Runs every operation concurrently on the caller's executor (no thread of
// its own) and completes once all of them have; the outcomes come back in
// the order the operations were given, whatever order they finished in.
template <class T>
boost::asio::awaitable<std::vector<Outcome<T>>> join_all(std::vector<boost::asio::awaitable<T>> operations) {
  auto executor = co_await boost::asio::this_coro::executor;
  using Deferred = decltype(boost::asio::co_spawn(executor, capture_outcome(std::move(operations.front())),
                                                  boost::asio::deferred));
  std::vector<Deferred> started;
  started.reserve(operations.size());
  for (auto& operation : operations)
    started.push_back(boost::asio::co_spawn(executor, capture_outcome(std::move(operation)), boost::asio::deferred));
  if (started.empty()) co_return std::vector<Outcome<T>>{};
  auto [order, spawn_errors, outcomes] =
      co_await boost::asio::experimental::make_parallel_group(std::move(started))
          .async_wait(boost::asio::experimental::wait_for_all(), boost::asio::use_awaitable);
  (void)order;
  // capture_outcome never throws, so a spawn error can only be a failure of
  // the spawn itself; it stands for that operation's outcome.
  for (std::size_t i = 0; i < outcomes.size(); ++i)
    if (spawn_errors[i]) outcomes[i] = Outcome<T>{std::nullopt, spawn_errors[i]};
  co_return std::move(outcomes);
}

}  // namespace tidewharf::core::async
