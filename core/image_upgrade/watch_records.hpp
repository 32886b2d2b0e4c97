#pragma once

// What the watch store keeps and hands back: watches, their check history,
// the outcome of one check and the settings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/timestamp.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::image_upgrade {

using db::UtcTime;

enum class ImageUpgradeStatus { Unknown, UpToDate, UpgradeAvailable, WatchtowerManaged, Orphaned, Error };

// "unknown", "up_to_date", "upgrade_available", "watchtower_managed",
// "orphaned", "error".
std::string_view status_text(ImageUpgradeStatus status);
// Exact match; else throws ImageUpgradeError Other
// "invalid image upgrade status: <text>".
ImageUpgradeStatus parse_status(std::string_view text);

enum class CheckTrigger { Scheduled, Manual };
std::string_view trigger_text(CheckTrigger trigger);

struct ContainerBrief {
  std::string id;
  std::string name;
  std::optional<std::string> local_digest;
  friend bool operator==(const ContainerBrief&, const ContainerBrief&) = default;
};

struct ImageUpgradeWatch {
  std::string id;
  std::string host_id;
  std::string image_ref;
  bool enabled = true;
  ImageUpgradeStatus last_status = ImageUpgradeStatus::Unknown;
  std::optional<UtcTime> last_checked_at;
  std::optional<std::string> last_remote_digest;
  std::optional<std::string> last_error_message;
  std::vector<ContainerBrief> last_affected_containers;
  std::vector<ContainerBrief> last_excluded_by_watchtower;
  std::optional<std::string> last_notified_digest;
  std::optional<UtcTime> last_notified_at;
  std::optional<UtcTime> retry_after_until;
  UtcTime created_at;
  UtcTime updated_at;
};

struct CheckHistoryEntry {
  std::string id;
  UtcTime checked_at;
  CheckTrigger trigger = CheckTrigger::Scheduled;
  ImageUpgradeStatus status = ImageUpgradeStatus::Unknown;
  std::optional<std::string> remote_digest;
  std::optional<std::string> error_message;
  bool notified = false;
};

// What one check of a watch found.
struct CheckOutcome {
  ImageUpgradeStatus status = ImageUpgradeStatus::Unknown;
  std::optional<std::string> remote_digest;
  std::optional<std::string> error_message;
  std::vector<ContainerBrief> affected_containers;
  std::vector<ContainerBrief> excluded_by_watchtower;
  // Only for a rate-limited registry: the next request waits this long.
  std::optional<std::uint64_t> retry_after_seconds;
};

struct ImageUpgradeSettings {
  std::vector<std::string> default_channels;
};

struct BulkAddCounts {
  std::uint64_t created = 0;
  std::uint64_t existing = 0;
};

}  // namespace tidewharf::core::image_upgrade

namespace tidewharf::json {

template <>
inline constexpr auto record<core::image_upgrade::ContainerBrief> = record_def<core::image_upgrade::ContainerBrief>(
    "ContainerBrief", field("id", &core::image_upgrade::ContainerBrief::id),
    field("name", &core::image_upgrade::ContainerBrief::name),
    field("local_digest", &core::image_upgrade::ContainerBrief::local_digest));

// Compiled once, in watch_records.cpp.
#define TIDEWHARF_CORE_IMAGE_UPGRADE_RECORDS(X) X(core::image_upgrade::ContainerBrief)
TIDEWHARF_CORE_IMAGE_UPGRADE_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
