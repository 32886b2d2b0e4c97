#pragma once

// What the periodic run hands from the checks to the notices: the update
// that waits to be announced, and the outcomes the run makes itself when a
// watch cannot be checked at all.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image_upgrade/watch_records.hpp"

namespace tidewharf::core::image_upgrade {

struct PendingImageUpdate {
  std::string watch_id;
  std::string host_id;
  std::string image_ref;
  std::string remote_digest;
  std::vector<ContainerBrief> containers;
};

// The affected containers still behind: a local digest that does not end
// with the remote one (those without a local digest are left out).
std::vector<ContainerBrief> containers_behind(const std::vector<ContainerBrief>& affected,
                                              std::string_view remote_digest);

// The update to announce for a checked watch: only an "upgrade_available"
// outcome with a remote digest that differs from the one announced last.
std::optional<PendingImageUpdate> pending_update_for(const ImageUpgradeWatch& watch, const CheckOutcome& outcome);

// A check that failed, or a watch the run could not check (its host, its
// stored login): status "error" with the message and nothing else.
CheckOutcome error_outcome(std::string message);

}  // namespace tidewharf::core::image_upgrade
