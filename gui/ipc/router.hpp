#pragma once

// The router of the desktop program's local endpoint: the shared router
// over the catalogue, the program's own handlers on nine catalogue paths,
// and its system-notification route.

#include <memory>

#include "core/rpc/router.hpp"
#include "gui/ipc/context.hpp"

namespace tidewharf::gui::ipc {

inline constexpr const char* kSystemNotificationPath = "/v1/gui/system-notification";
inline constexpr const char* kSystemNotificationEvent = "homelab:system-notification";

// Throws std::invalid_argument for a catalogue defect (two routes on one
// path and method).
std::shared_ptr<const core::rpc::Router> build_ipc_router(GuiExecutionContext context);

}  // namespace tidewharf::gui::ipc
