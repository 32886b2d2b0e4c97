#pragma once

// The notice of a run's new upgrades: one message per host, listing its
// watches whose registry digest moved since the last notice.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// Title "<n> image update(s) available on <label>"; a body line per item
// and the deep link at the end.
std::pair<std::string, std::string> format_image_update_message(const std::vector<PendingImageUpdate>& items,
                                                                std::string_view host_label);

}  // namespace tidewharf::core::image_upgrade
