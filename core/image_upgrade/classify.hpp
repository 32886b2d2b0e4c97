#pragma once

// What a check reports about the containers of a watched image: which are
// left to the outside updater, and whether the rest run the remote digest.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/image_upgrade/containers.hpp"

namespace tidewharf::core::image_upgrade {

// The outside updater's own per-container switch; "true" exactly hands the
// container to it.
inline constexpr const char* kWatchtowerEnableLabel = "com.centurylinklabs.watchtower.enable";

// Whether a container with these labels is left to the outside updater.
bool left_to_watchtower(const std::map<std::string, std::string>& labels);

// The containers to check, and those left to the outside updater.
std::pair<std::vector<WatchedContainer>, std::vector<WatchedContainer>> watchtower_excluded(
    std::vector<WatchedContainer> containers);

// Unknown, UpToDate or UpgradeAvailable; containers without repository
// digests take no part.
ImageUpgradeStatus compare_container_digests(const std::vector<WatchedContainer>& containers,
                                             const std::optional<std::string>& remote_digest);

}  // namespace tidewharf::core::image_upgrade
