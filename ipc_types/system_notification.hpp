#pragma once

#include <string>

#include "json/record.hpp"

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

}  // namespace tidewharf::json
