#pragma once

// The desktop program's WSL2 engine operations: the set-up stream and the
// unary family over the runtime the shared state holds.

#include "gui/ipc/context.hpp"

namespace tidewharf::gui::ipc {

// The set-up stream, the unary calls, the daemon's port and its start.
WslOperations desktop_wsl_operations();

}  // namespace tidewharf::gui::ipc
