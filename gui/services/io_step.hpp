#pragma once

// A blocking file-system step of the event store on the blocking pool, its
// operating-system failure turned into the command error IoError.

#include <system_error>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/async/blocking.hpp"
#include "core/error/command_error.hpp"

namespace tidewharf::gui::services {

// `work` returns a value (a void step returns a bool).
template <class F>
auto event_io_step(F work) -> boost::asio::awaitable<decltype(work())> {
  try {
    co_return co_await core::async::run_blocking(std::move(work));
  } catch (const std::system_error& e) {
    throw core::error::CommandError(core::error::IoError::from(e));
  }
}

}  // namespace tidewharf::gui::services
