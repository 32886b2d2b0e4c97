#pragma once

// Waits for the first of two operations, starting them in a random order, so
// that when both are ready neither one is always served first. The result
// names the winner by position as given: index 0 for `a`, 1 for `b`; a void
// operation gives std::monostate.

#include <optional>
#include <random>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

namespace tidewharf::gui::commands {

namespace race_detail {
template <class T>
using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

inline bool coin() {
  thread_local std::minstd_rand engine{std::random_device{}()};
  return (engine() & 1U) != 0;
}

// An operation's value in a box of its own: the awaitable operators merge
// the alternatives of an operand that is itself a variant (a race inside a
// race) into their own, which would shift the winner's position.
template <class T>
struct Boxed {
  std::optional<Value<T>> value;
};

template <class T>
boost::asio::awaitable<Boxed<T>> boxed(boost::asio::awaitable<T> operation) {
  Boxed<T> box;
  if constexpr (std::is_void_v<T>) {
    co_await std::move(operation);
    box.value.emplace();
  } else {
    box.value.emplace(co_await std::move(operation));
  }
  co_return box;
}
}  // namespace race_detail

template <class A, class B>
boost::asio::awaitable<std::variant<race_detail::Value<A>, race_detail::Value<B>>> race_in_random_order(
    boost::asio::awaitable<A> a, boost::asio::awaitable<B> b) {
  using namespace boost::asio::experimental::awaitable_operators;
  using race_detail::boxed;
  using Result = std::variant<race_detail::Value<A>, race_detail::Value<B>>;
  if (race_detail::coin()) {
    auto woke = co_await (boxed(std::move(a)) || boxed(std::move(b)));
    if (woke.index() == 0) co_return Result(std::in_place_index<0>, std::get<0>(std::move(woke)).value.value());
    co_return Result(std::in_place_index<1>, std::get<1>(std::move(woke)).value.value());
  }
  auto woke = co_await (boxed(std::move(b)) || boxed(std::move(a)));
  if (woke.index() == 0) co_return Result(std::in_place_index<1>, std::get<0>(std::move(woke)).value.value());
  co_return Result(std::in_place_index<0>, std::get<1>(std::move(woke)).value.value());
}

}  // namespace tidewharf::gui::commands
