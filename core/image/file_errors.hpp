#pragma once

// The image calls report a failed file system call as every other failure
// of theirs: the Io error with the system's own text.

#include <filesystem>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/error/core_api_error.hpp"

namespace tidewharf::core::image {

template <class F>
decltype(auto) reporting_io_errors(F&& work) {
  try {
    return std::forward<F>(work)();
  } catch (const std::filesystem::filesystem_error& e) {
    throw error::CoreApiError(error::IoError::from(e.code()));
  }
}

// The same for an asynchronous step.
template <class T>
boost::asio::awaitable<T> reporting_io_errors_async(boost::asio::awaitable<T> step) {
  try {
    co_return co_await std::move(step);
  } catch (const std::filesystem::filesystem_error& e) {
    throw error::CoreApiError(error::IoError::from(e.code()));
  }
}

inline boost::asio::awaitable<void> reporting_io_errors_async(boost::asio::awaitable<void> step) {
  try {
    co_await std::move(step);
  } catch (const std::filesystem::filesystem_error& e) {
    throw error::CoreApiError(error::IoError::from(e.code()));
  }
}

}  // namespace tidewharf::core::image
