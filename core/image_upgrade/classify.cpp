/*
 * Sorts containers by their Watchtower label and derives a status by comparing digests, without
 * any input or output.
 */
#include "core/image_upgrade/classify.hpp"

#include <algorithm>

namespace tidewharf::core::image_upgrade {

// Exact match: "True", "1" or a missing label leave the container to this check.
bool left_to_watchtower(const std::map<std::string, std::string>& labels) {
  const auto label = labels.find(kWatchtowerEnableLabel);
  return label != labels.end() && label->second == "true";
}

std::pair<std::vector<WatchedContainer>, std::vector<WatchedContainer>> watchtower_excluded(
    std::vector<WatchedContainer> containers) {
  std::pair<std::vector<WatchedContainer>, std::vector<WatchedContainer>> split;
  // Both halves keep the input order.
  for (auto& c : containers) (left_to_watchtower(c.labels) ? split.second : split.first).push_back(std::move(c));
  return split;
}

ImageUpgradeStatus compare_container_digests(const std::vector<WatchedContainer>& containers,
                                             const std::optional<std::string>& remote_digest) {
  if (!remote_digest) return ImageUpgradeStatus::Unknown;
  bool any = false;
  for (const auto& c : containers) {
    if (c.repo_digests.empty()) continue;
    any = true;
    // A repository digest has the form "name@sha256:...", so it is compared by its ending:
    // "app@sha256:ab" matches "sha256:ab".
    const bool matches = std::any_of(c.repo_digests.begin(), c.repo_digests.end(),
                                     [&](const std::string& d) { return d.ends_with(*remote_digest); });
    // One container without a match decides for all; those without digests were passed over and
    // count for neither side.
    if (!matches) return ImageUpgradeStatus::UpgradeAvailable;
  }
  return any ? ImageUpgradeStatus::UpToDate : ImageUpgradeStatus::Unknown;
}

}  // namespace tidewharf::core::image_upgrade
