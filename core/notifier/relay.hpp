#pragma once

// The system channel: the desktop program shows the notification. Its
// endpoint is found through "ipc.json" in the data folder, pinged, then
// handed {title, body}. The bearer token goes only to a listener that runs
// under this user: the file may be stale and its port taken by another
// program. A desktop program that cannot be reached makes the delivery
// skipped, never an error.

#include <filesystem>
#include <string>
#include <variant>

#include "core/notifier/transports.hpp"
#include "ipc_types/discovery.hpp"

namespace tidewharf::core::notifier {

// The discovery record, or the reason there is none usable.
std::variant<ipc::IpcDiscovery, std::string> read_gui_ipc_file(const std::filesystem::path& data_dir);

class SystemNotificationRelay : public SystemNotifier {
 public:
  explicit SystemNotificationRelay(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}
  boost::asio::awaitable<DeliveryOutcome> notify(std::string title, std::string body) override;

 private:
  std::filesystem::path data_dir_;
};

}  // namespace tidewharf::core::notifier
