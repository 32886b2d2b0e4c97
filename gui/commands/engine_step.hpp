#pragma once

// One engine step of a command: the core operation's error becomes the
// command's error, with its text unchanged.

#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/error/command_error.hpp"
#include "core/error/command_error_conversions.hpp"
#include "core/error/core_api_error.hpp"

namespace tidewharf::gui::commands {

template <class T>
boost::asio::awaitable<T> engine_command_step(boost::asio::awaitable<T> step) {
  std::optional<core::error::CommandError> failed;
  try {
    co_return co_await std::move(step);
  } catch (const core::error::CoreApiError& e) {
    failed = core::error::engine_error_into_command_error(e);
  }
  throw *failed;
}

}  // namespace tidewharf::gui::commands
