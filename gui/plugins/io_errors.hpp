#pragma once

// File work of a plug-in command: an operating-system failure reaches the
// front-end as a CommandError IoError with the system's text.

#include <system_error>

#include "core/error/command_error.hpp"

namespace tidewharf::gui::plugins {

template <class F>
auto with_io_errors(F work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::system_error& e) {
    throw core::error::CommandError(core::error::IoError::from(e));
  }
}

}  // namespace tidewharf::gui::plugins
