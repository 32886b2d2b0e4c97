/*
 * Maps the watch enums to text and statuses back again; both status directions use one table, so
 * they cannot drift apart.
 */
#include "core/image_upgrade/watch_records.hpp"

#include <array>

#include "core/image_upgrade/error.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_IMAGE_UPGRADE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::core::image_upgrade {
namespace {

// Indexed by the enum's value, so the order must match ImageUpgradeStatus; a new status needs its
// text at the same place.
constexpr std::array<std::string_view, 6> kStatusTexts = {"unknown",           "up_to_date", "upgrade_available",
                                                          "watchtower_managed", "orphaned",   "error"};

}  // namespace

// at() throws std::out_of_range for a value beyond the table.
std::string_view status_text(ImageUpgradeStatus status) { return kStatusTexts.at(static_cast<std::size_t>(status)); }

ImageUpgradeStatus parse_status(std::string_view text) {
  for (std::size_t i = 0; i < kStatusTexts.size(); ++i) {
    if (kStatusTexts[i] == text) return static_cast<ImageUpgradeStatus>(i);
  }
  throw ImageUpgradeError::other("invalid image upgrade status: " + std::string(text));
}

std::string_view trigger_text(CheckTrigger trigger) {
  return trigger == CheckTrigger::Scheduled ? "scheduled" : "manual";
}

}  // namespace tidewharf::core::image_upgrade
