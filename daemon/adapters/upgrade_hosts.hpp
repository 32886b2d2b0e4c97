#pragma once

// The daemon's side of the image-upgrade run's host access: records from
// the database worker, connections under the observation broker, the WSL2
// engine never started.

#include <memory>

#include "core/image_upgrade/host_env.hpp"
#include "daemon/context.hpp"

namespace tidewharf::daemon::adapters {

std::shared_ptr<const core::image_upgrade::ImageUpgradeHostEnv> image_upgrade_host_env(const DaemonContext& daemon);

}  // namespace tidewharf::daemon::adapters
