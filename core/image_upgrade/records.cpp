/*
 * Decides whether a checked watch has something new to announce and which of its containers to
 * name, using just the values passed in.
 */
#include "core/image_upgrade/records.hpp"

namespace tidewharf::core::image_upgrade {

std::vector<ContainerBrief> containers_behind(const std::vector<ContainerBrief>& affected,
                                              std::string_view remote_digest) {
  std::vector<ContainerBrief> behind;
  for (const auto& c : affected) {
    // The local digest may carry a repository in front, so the end is compared: "app@sha256:new"
    // matches "sha256:new".
    if (c.local_digest && !c.local_digest->ends_with(remote_digest)) behind.push_back(c);
  }
  return behind;
}

std::optional<PendingImageUpdate> pending_update_for(const ImageUpgradeWatch& watch, const CheckOutcome& outcome) {
  if (outcome.status != ImageUpgradeStatus::UpgradeAvailable || !outcome.remote_digest) return std::nullopt;
  // A watch never announced has no digest here, which differs from the remote one known to be
  // present.
  if (watch.last_notified_digest == outcome.remote_digest) return std::nullopt;
  return PendingImageUpdate{watch.id, watch.host_id, watch.image_ref, *outcome.remote_digest,
                            containers_behind(outcome.affected_containers, *outcome.remote_digest)};
}

CheckOutcome error_outcome(std::string message) {
  return CheckOutcome{.status = ImageUpgradeStatus::Error, .error_message = std::move(message)};
}

}  // namespace tidewharf::core::image_upgrade
