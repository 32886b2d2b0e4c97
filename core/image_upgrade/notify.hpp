#pragma once

// The notice of a run's new upgrades: one message per host, listing its
// watches whose registry digest moved since the last notice.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/image_upgrade/records.hpp"

namespace tidewharf::core::image_upgrade {

// Title "<n> image update(s) available on <label>"; a body line per item
// and the deep link at the end.
std::pair<std::string, std::string> format_image_update_message(const std::vector<PendingImageUpdate>& items,
                                                                std::string_view host_label);

}  // namespace tidewharf::core::image_upgrade
