#include "core/streaming/cancel_flag.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tidewharf::core::streaming {

namespace asio = boost::asio;

CancelFlag::CancelFlag(const asio::any_io_executor& executor) : wakeup_(executor) {
  wakeup_.expires_at(asio::steady_timer::time_point::max());
}

void CancelFlag::set() {
  set_ = true;
  wakeup_.cancel();
}

asio::awaitable<void> CancelFlag::changed() {
  if (set_) co_return;
  auto [ec] = co_await wakeup_.async_wait(asio::as_tuple(asio::use_awaitable));
  (void)ec;
}

}  // namespace tidewharf::core::streaming
