#pragma once

#include "json/record.hpp"

namespace tidewharf::ipc {

// notification_list takes no parameters; its body is null.
struct ListNotificationChannelsParams {};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::ListNotificationChannelsParams> = unit_record_def<ipc::ListNotificationChannelsParams>("ListNotificationChannelsParams");

}  // namespace tidewharf::json
