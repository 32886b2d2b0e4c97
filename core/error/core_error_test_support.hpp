#pragma once

// For tests: the core error a piece of code throws.

#include <gtest/gtest.h>

#include <string_view>

#include "core/error/core_api_error.hpp"

namespace tidewharf::core::error {

// The error `run` throws; when it throws none, a test failure that says
// `otherwise`, and an empty Other error.
template <class F>
CoreApiError core_error_of(F&& run, std::string_view otherwise = "expected a core error") {
  try {
    run();
  } catch (const CoreApiError& e) {
    return e;
  }
  ADD_FAILURE() << otherwise;
  return CoreApiError::other("");
}

}  // namespace tidewharf::core::error
