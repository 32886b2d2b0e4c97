#pragma once

// Blocking work handed to another thread (a pool's, a thread of its own)
// while its caller awaits it. The caller resumes on its own executor with
// the result or the exception, once the work has ended: the work cannot be
// interrupted, and resuming the caller early would free what the work
// still uses (it often captures the caller's locals).
//
// A caller cancelled meanwhile (its client gone, a parallel group ending, a
// stop) sees the cancellation at its next wait. The work learns of it
// through a flag it may take as its argument, set from the caller's
// executor as the cancellation comes, or before the work starts when the
// caller had already been cancelled: a step that would make the call's
// effect final (an export's rename into place) looks at it first.
//
// The work is in flight (work_in_flight.hpp) from its hand-over until its
// completion has been posted to the caller's executor.

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/caller_completion.hpp"

namespace tidewharf::core::async {

// Set once the caller of a piece of handed-over work has given it up.
using Abandoned = std::shared_ptr<std::atomic<bool>>;

namespace detail {

template <class F>
decltype(auto) invoke_handed_over(F& work, const std::atomic<bool>& abandoned) {
  if constexpr (std::is_invocable_v<F&, const std::atomic<bool>&>) {
    return work(abandoned);
  } else {
    return work();
  }
}

template <class F>
using HandedOverResult =
    std::decay_t<decltype(invoke_handed_over(std::declval<F&>(), std::declval<const std::atomic<bool>&>()))>;

}  // namespace detail

// Runs `work` (callable with no argument, or with the flag as a
// `const std::atomic<bool>&`) by handing a job to `submit`, which runs it
// on a thread of its choice. `abandoned` is the flag: one of the caller's
// own that something else may set too, or a new one.
template <class F, class Submit>
auto run_handed_over(Submit submit, F work, Abandoned abandoned = std::make_shared<std::atomic<bool>>(false))
    -> boost::asio::awaitable<detail::HandedOverResult<F>> {
  namespace asio = boost::asio;
  using R = detail::HandedOverResult<F>;
  const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) abandoned->store(true);
  auto initiate = [&submit, abandoned](auto handler, F w) {
    // Cleared with the flag it holds before the caller resumes
    // (CallerCompletion), on the caller's executor where it is emitted.
    asio::cancellation_slot slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) slot.assign([abandoned](asio::cancellation_type) { abandoned->store(true); });
    auto job = [completion = CallerCompletion(std::move(handler)), w = std::optional<F>(std::move(w)),
                abandoned]() mutable {
      std::exception_ptr failure;
      std::optional<R> value;
      try {
        value.emplace(detail::invoke_handed_over(*w, *abandoned));
      } catch (...) {
        failure = std::current_exception();
      }
      // What the work holds goes on its own thread, before the caller
      // resumes.
      w.reset();
      completion.complete(failure, std::move(value));
    };
    submit(std::move(job));
  };
  auto operation = asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, std::optional<R>)>(
      std::move(initiate), asio::use_awaitable, std::move(work));
  std::optional<R> value = co_await std::move(operation);
  co_return std::move(*value);
}

}  // namespace tidewharf::core::async
