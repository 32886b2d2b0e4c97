#pragma once

// Blocking SSH work (libssh sessions are not thread-safe and block) runs on
// a thread of its own, never on an io_context thread nor on the shared
// blocking pool, which a 30-second connect would hold up. The caller
// resumes on its own executor with the result or the exception.

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <openssl/crypto.h>

#include <exception>
#include <optional>
#include <thread>
#include <utility>

namespace tidewharf::forward {

template <class F>
auto run_on_own_thread(F work) -> boost::asio::awaitable<decltype(work())> {
  using R = decltype(work());
  namespace asio = boost::asio;
  auto initiate = [work = std::move(work)](auto handler) mutable {
    auto executor = asio::get_associated_executor(handler);
    std::thread([work = std::move(work), handler = std::move(handler), executor]() mutable {
      std::exception_ptr failure;
      std::optional<R> value;
      try {
        value.emplace(work());
      } catch (...) {
        failure = std::current_exception();
      }
      // OpenSSL's per-thread state (libssh's crypto) goes before the caller
      // resumes, so nothing of this thread outlives the call.
      OPENSSL_thread_stop();
      asio::post(executor, [handler = std::move(handler), failure, value = std::move(value)]() mutable {
        std::move(handler)(failure, std::move(value));
      });
    }).detach();
  };
  auto operation = asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, std::optional<R>)>(
      std::move(initiate), asio::use_awaitable);
  std::optional<R> value = co_await std::move(operation);
  co_return std::move(*value);
}

}  // namespace tidewharf::forward
