#pragma once

// The recreate flow: replaces one container by a new one made from the old
// one's own inspected configuration, either from a freshly pulled image or
// with other published ports. It reports every step on its progress
// channel, honours its cancel signal until it first changes a container,
// and undoes its own changes where a later step fails.
//
// Two strategies: the backup strategy stops the old container, renames it
// to a backup name and creates the new one under the old name; a container
// the engine removes as soon as it stops (AutoRemove) cannot be kept under
// another name, so the new one is created under a temporary name first and
// renamed once the engine has removed the old one.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/engine/client.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "gui/commands/container/recreate_records.hpp"
#include "gui/streaming/task_stream.hpp"

namespace tidewharf::gui::commands {

// The flow's end of its unbounded progress channel: sending never waits.
using UpgradeProgressSender = streaming::TaskProgress<ContainerUpgradeProgress>;

// One progress record with no result; one sent after the reader has gone is
// dropped.
void send_upgrade_progress(UpgradeProgressSender& progress, ContainerUpgradeStep step, std::string message,
                           std::optional<UpgradePullProgress> pull = std::nullopt);

// What the flow takes from the old container's inspection.
struct InspectedContainer {
  std::string name;  // without leading "/"
  bool running = false;
  bool auto_remove = false;
  nlohmann::json config = nlohmann::json::object();
  nlohmann::json host_config = nlohmann::json::object();
  nlohmann::json networks = nlohmann::json::object();  // network name to endpoint settings
  std::optional<std::string> network_mode;
};
InspectedContainer read_inspected_container(const nlohmann::json& inspection);

// The image name the container was created with; empty when there is none.
std::string configured_image(const nlohmann::json& config);

// "{name}-bak-{local time as %Y%m%d%H%M%S}" and "{name}-upgrade-tmp".
std::string recreate_backup_name(std::string_view container_name, std::time_t now);
std::string recreate_temporary_name(std::string_view container_name);

// The new container's create body: the old configuration with the image to
// run, the whole old host configuration, the port maps of a port recreate,
// and the network-mode network's endpoint settings.
nlohmann::json recreate_create_body(const InspectedContainer& old, const std::string& image,
                                    const RecreatePortExposures* ports);

// The whole flow; throws CommandError. A cancel while the pull runs (fired
// or dropped) ends it with "Upgrade cancelled"; one fired before the first
// change with "Recreate cancelled"; after that it is no longer looked at.
boost::asio::awaitable<ContainerUpgradeResult> recreate_container_flow(RecreateRequest request,
                                                                       core::engine::EngineClient engine,
                                                                       UpgradeProgressSender progress,
                                                                       core::streaming::CancelReceiver cancel);

}  // namespace tidewharf::gui::commands
