/*
 * Rethrows a stored exception to read its message; the pointer must not be null, since rethrowing
 * null is undefined.
 */
#include "core/async/exception_text.hpp"

namespace tidewharf::core::async {

std::string exception_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace tidewharf::core::async
