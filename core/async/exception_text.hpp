#pragma once

#include <exception>
#include <string>

namespace tidewharf::core::async {

// The what() of a task's failure, "unknown failure" for a throw of
// anything but a std::exception.
std::string exception_text(const std::exception_ptr& failure);

}  // namespace tidewharf::core::async
