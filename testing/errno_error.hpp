#pragma once

#include <cerrno>
#include <system_error>

namespace tidewharf::testing {

// Fails with the system error errno holds, naming the call that set it.
[[noreturn]] inline void fail_with_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace tidewharf::testing
