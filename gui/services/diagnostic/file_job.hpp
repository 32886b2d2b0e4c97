#pragma once

// File work of the bundle on the pool for blocking work; a failure there
// reaches the caller as BundleError Io with the system's text.

#include <exception>
#include <system_error>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/async/blocking.hpp"
#include "gui/services/diagnostic/bundle_error.hpp"

namespace tidewharf::gui::services::diagnostic {

template <class F>
boost::asio::awaitable<decltype(std::declval<F>()())> file_job(F work) {
  auto guarded = [w = std::move(work)]() mutable {
    try {
      return w();
    } catch (const BundleError&) {
      throw;
    } catch (const std::system_error& e) {
      throw BundleError::io(e.code().message());
    } catch (const std::exception& e) {
      throw BundleError::io(e.what());
    }
  };
  co_return co_await core::async::run_blocking(std::move(guarded));
}

}  // namespace tidewharf::gui::services::diagnostic
