// The one compiled copy of the machinery of the records in notifier.hpp.

#include "ipc_types/notifier.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_NOTIFIER_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json

namespace tidewharf::ipc {

nlohmann::json serialize_notification_channel(const NotificationChannelRecord& channel) {
  return json::to_value(channel);
}

}  // namespace tidewharf::ipc
