#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <utility>
#include <variant>

namespace tidewharf::core::async {

// Awaits `fn` on the alternative the variant holds and gives its result:
// std::visit cannot carry a co_await, so each family handler would otherwise
// spell out one branch per case.
template <class R, std::size_t I = 0, class Variant, class Fn>
boost::asio::awaitable<R> co_visit(Variant&& variant, Fn& fn) {
  if constexpr (I + 1 < std::variant_size_v<std::remove_cvref_t<Variant>>) {
    if (variant.index() != I) {
      auto result = co_await co_visit<R, I + 1>(std::forward<Variant>(variant), fn);
      co_return result;
    }
  }
  auto result = co_await fn(std::get<I>(std::forward<Variant>(variant)));
  co_return result;
}

}  // namespace tidewharf::core::async
