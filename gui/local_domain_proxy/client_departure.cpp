#include "gui/local_domain_proxy/client_departure.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tidewharf::gui::local_domain_proxy {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

// Finishes at once when the connection has failed already, else only when
// cancelled.
asio::awaitable<void> failed_now_or_never(tcp::socket& client) {
  if (client_connection_failed(client)) co_return;
  auto waiting = until_cancelled();
  co_await std::move(waiting);
}

// Urgent data wakes the wait for failures, and keeps waking it until it is
// taken. It is no part of the stream the proxy carries (reads pass over
// it), so it is taken and dropped; none there is no failure either.
void drop_urgent_byte(tcp::socket& client) {
  char byte = 0;
  static_cast<void>(::recv(client.native_handle(), &byte, 1, MSG_OOB | MSG_DONTWAIT));
}

}  // namespace

bool client_connection_failed(tcp::socket& client) {
  // A reset (or a close of this side) leaves the connection with both
  // directions shut, or with an error to report: poll tells either without
  // taking the error or a byte. A half-close alone is only readable.
  pollfd polled{.fd = client.native_handle(), .events = POLLIN, .revents = 0};
  return ::poll(&polled, 1, 0) == 1 && (polled.revents & (POLLERR | POLLHUP)) != 0;
}

asio::awaitable<void> until_client_connection_fails(tcp::socket& client) {
  while (true) {
    // The wait is woken by a failure that comes once it is registered; the
    // check after it catches one that came before.
    auto erroring = client.async_wait(tcp::socket::wait_error, asio::as_tuple(asio::use_awaitable));
    auto checking = failed_now_or_never(client);
    auto first = co_await (std::move(erroring) || std::move(checking));
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return;
    if (first.index() == 1 || client_connection_failed(client)) co_return;
    const auto [ec] = std::get<0>(first);
    if (!ec) {
      drop_urgent_byte(client);
      continue;
    }
    // The connection's own waits were cancelled (the exchange ended the
    // reading of a body nobody wants, or a stop is ending it): watched on,
    // unless the connection is closed, which leaves nothing to tell.
    if (ec != asio::error::operation_aborted || !client.is_open()) {
      auto waiting = until_cancelled();
      co_await std::move(waiting);
      co_return;
    }
  }
}

asio::awaitable<void> until_cancelled() {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer never(executor, asio::steady_timer::time_point::max());
  auto waiting = never.async_wait(asio::as_tuple(asio::use_awaitable));
  co_await std::move(waiting);
}

}  // namespace tidewharf::gui::local_domain_proxy
