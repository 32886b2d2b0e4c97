#pragma once

#include <string>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// The body the daemon posts to the desktop program's system-notification
// route: one desktop notification.
struct SystemNotificationRequest {
  std::string title;
  std::string body;

  friend bool operator==(const SystemNotificationRequest&, const SystemNotificationRequest&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::SystemNotificationRequest> = record_def<ipc::SystemNotificationRequest>(
    "SystemNotificationRequest", field("title", &ipc::SystemNotificationRequest::title),
    field("body", &ipc::SystemNotificationRequest::body));

// Compiled once, in system_notification.cpp.
#define TIDEWHARF_IPC_TYPES_SYSTEM_NOTIFICATION_RECORDS(X) \
  X(ipc::SystemNotificationRequest)
TIDEWHARF_IPC_TYPES_SYSTEM_NOTIFICATION_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
