#pragma once

#include <string>
#include <system_error>

namespace tidewharf::core::error {

// An operating-system I/O failure as the error types carry it: the code for
// callers that act on it, and the text shown to the user unchanged.
struct IoError {
  std::error_code code;
  std::string message;

  static IoError from(const std::system_error& e) { return {e.code(), e.what()}; }
  static IoError from(std::error_code code) { return {code, code.message()}; }
};

}  // namespace tidewharf::core::error
