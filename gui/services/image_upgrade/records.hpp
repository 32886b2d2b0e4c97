/*
 * Plain structs for the image-upgrade commands, each with a table that ties its members to JSON
 * keys. The view functions fill the watch, history and check-result structs from the core's types,
 * and the json layer works from the tables. A member added to a struct therefore reaches the
 * front-end only once its table names it too. A new record also needs an entry in the list at the
 * end, from which both the extern declarations and the instantiations in records.cpp are made.
 */
#pragma once

// The image-upgrade watches as the front-end receives them: a watch with
// the container briefs of its last check, one row of its check history,
// the answer of a check run from the desktop, and the small results of the
// watch commands. Every key is always written, an absent value as null;
// times are RFC 3339 in UTC with "+00:00".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/image_upgrade/watch_records.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::services::image_upgrade {

// Filled by position in records.cpp, so the order of the members counts: id and name are both
// strings and would change places without a compile error.
struct ContainerBriefView {
  std::string id;
  std::string name;
  std::optional<std::string> local_digest;
};

// Status and times are already text here, so the JSON layer needs to know nothing of the core's
// enums and clocks.
struct WatchView {
  std::string id;
  std::string host_id;
  std::string image_ref;
  bool enabled = true;
  std::string last_status;
  std::optional<std::string> last_checked_at;
  std::optional<std::string> last_remote_digest;
  std::optional<std::string> last_error_message;
  std::vector<ContainerBriefView> last_affected_containers;
  std::vector<ContainerBriefView> last_excluded_by_watchtower;
  // This and the time below describe the last notice. A check from the desktop that finds the
  // image up to date clears both; one that finds an upgrade leaves them.
  std::optional<std::string> last_notified_digest;
  std::optional<std::string> last_notified_at;
  // The end of the wait that a rate-limiting registry asked for. A check from the desktop asks the
  // registry again even before then.
  std::optional<std::string> retry_after_until;
};

// A watch holds just its last check, while these rows add up: two checks of one watch leave two
// rows.
struct CheckView {
  std::string id;
  std::string checked_at;
  // "manual" for a check asked for from the desktop.
  std::string trigger;
  std::string status;
  std::optional<std::string> remote_digest;
  std::optional<std::string> error_message;
  // Stays false in the row of a check from the desktop.
  bool notified = false;
};

// What one check of a watch from the desktop answers.
struct ImageUpgradeCheckResult {
  // For instance "up_to_date", "upgrade_available", "orphaned" or "error". The last is an ordinary
  // answer, not a refused command.
  std::string status;
  // Null for an orphaned watch, and for a check that the registry turned away as rate limited.
  std::optional<std::string> remote_digest;
  // Holds the cause when the status is "error", such as "rate limited", and is null for an
  // up-to-date or orphaned watch.
  std::optional<std::string> error_message;
  // Not optional, unlike the watch's time, since this record exists only once a check has run.
  std::string last_checked_at;
};

struct BulkAddResult {
  std::uint64_t created = 0;
  std::uint64_t existing = 0;
};

struct WatchedResult {
  bool watched = false;
  std::optional<std::string> watch_id;
};

// The settings as the front-end reads and changes them: the default
// notification channels and the daemon's interval of checks, in seconds.
struct ImageUpgradeSettingsView {
  std::vector<std::string> default_channels;
  std::int64_t global_interval_seconds = 0;
};

// A change of either or both; an absent (or null) member is left as it is.
struct UpdateSettingsInput {
  // An empty list is a value and so counts as a change, unlike an absent one.
  std::optional<std::vector<std::string>> default_channels;
  std::optional<std::int64_t> global_interval_seconds;
};

WatchView watch_view(const core::image_upgrade::ImageUpgradeWatch& watch);
CheckView check_view(const core::image_upgrade::CheckHistoryEntry& entry);
ImageUpgradeCheckResult check_result(const core::image_upgrade::CheckOutcome& outcome,
                                     core::image_upgrade::UtcTime checked_at);

}  // namespace tidewharf::gui::services::image_upgrade

namespace tidewharf::json {

namespace gui_upgrade = gui::services::image_upgrade;

// The first argument is the record's name, here without the struct's "View"; the keys are the
// members' names in camel case. The front-end sees the keys alone, so a member can be renamed
// freely but a key cannot.
template <>
inline constexpr auto record<gui_upgrade::ContainerBriefView> = record_def<gui_upgrade::ContainerBriefView>(
    "ContainerBrief", field("id", &gui_upgrade::ContainerBriefView::id),
    field("name", &gui_upgrade::ContainerBriefView::name),
    field("localDigest", &gui_upgrade::ContainerBriefView::local_digest));
// The two container lists are written through the record of ContainerBriefView, so that
// specialization has to be declared before this one is used.
template <>
inline constexpr auto record<gui_upgrade::WatchView> = record_def<gui_upgrade::WatchView>(
    "ImageUpgradeWatch", field("id", &gui_upgrade::WatchView::id), field("hostId", &gui_upgrade::WatchView::host_id),
    field("imageRef", &gui_upgrade::WatchView::image_ref), field("enabled", &gui_upgrade::WatchView::enabled),
    field("lastStatus", &gui_upgrade::WatchView::last_status),
    field("lastCheckedAt", &gui_upgrade::WatchView::last_checked_at),
    field("lastRemoteDigest", &gui_upgrade::WatchView::last_remote_digest),
    field("lastErrorMessage", &gui_upgrade::WatchView::last_error_message),
    field("lastAffectedContainers", &gui_upgrade::WatchView::last_affected_containers),
    field("lastExcludedByWatchtower", &gui_upgrade::WatchView::last_excluded_by_watchtower),
    field("lastNotifiedDigest", &gui_upgrade::WatchView::last_notified_digest),
    field("lastNotifiedAt", &gui_upgrade::WatchView::last_notified_at),
    field("retryAfterUntil", &gui_upgrade::WatchView::retry_after_until));
template <>
inline constexpr auto record<gui_upgrade::CheckView> = record_def<gui_upgrade::CheckView>(
    "ImageUpgradeCheck", field("id", &gui_upgrade::CheckView::id),
    field("checkedAt", &gui_upgrade::CheckView::checked_at), field("trigger", &gui_upgrade::CheckView::trigger),
    field("status", &gui_upgrade::CheckView::status), field("remoteDigest", &gui_upgrade::CheckView::remote_digest),
    field("errorMessage", &gui_upgrade::CheckView::error_message),
    field("notified", &gui_upgrade::CheckView::notified));
// The time goes out as "lastCheckedAt", the key the watch uses, while the history row has the same
// instant under "checkedAt".
template <>
inline constexpr auto record<gui_upgrade::ImageUpgradeCheckResult> = record_def<gui_upgrade::ImageUpgradeCheckResult>(
    "ImageUpgradeCheckResult", field("status", &gui_upgrade::ImageUpgradeCheckResult::status),
    field("remoteDigest", &gui_upgrade::ImageUpgradeCheckResult::remote_digest),
    field("errorMessage", &gui_upgrade::ImageUpgradeCheckResult::error_message),
    field("lastCheckedAt", &gui_upgrade::ImageUpgradeCheckResult::last_checked_at));
template <>
inline constexpr auto record<gui_upgrade::BulkAddResult> = record_def<gui_upgrade::BulkAddResult>(
    "BulkAddResult", field("created", &gui_upgrade::BulkAddResult::created),
    field("existing", &gui_upgrade::BulkAddResult::existing));
template <>
inline constexpr auto record<gui_upgrade::WatchedResult> = record_def<gui_upgrade::WatchedResult>(
    "WatchedResult", field("watched", &gui_upgrade::WatchedResult::watched),
    field("watchId", &gui_upgrade::WatchedResult::watch_id));
// Has the same two keys as UpdateSettingsInput, so settings that were read can be sent back as a
// change.
template <>
inline constexpr auto record<gui_upgrade::ImageUpgradeSettingsView> = record_def<gui_upgrade::ImageUpgradeSettingsView>(
    "ImageUpgradeSettings", field("defaultChannels", &gui_upgrade::ImageUpgradeSettingsView::default_channels),
    field("globalIntervalSeconds", &gui_upgrade::ImageUpgradeSettingsView::global_interval_seconds));
// Both members are optional, so either key may be left out: {"globalIntervalSeconds":600} changes
// the interval and keeps the channels.
template <>
inline constexpr auto record<gui_upgrade::UpdateSettingsInput> = record_def<gui_upgrade::UpdateSettingsInput>(
    "UpdateSettingsInput", field("defaultChannels", &gui_upgrade::UpdateSettingsInput::default_channels),
    field("globalIntervalSeconds", &gui_upgrade::UpdateSettingsInput::global_interval_seconds));

// Compiled once, in records.cpp.
#define TIDEWHARF_GUI_IMAGE_UPGRADE_RECORDS(X) \
  X(gui_upgrade::ContainerBriefView) \
  X(gui_upgrade::WatchView) \
  X(gui_upgrade::CheckView) \
  X(gui_upgrade::ImageUpgradeCheckResult) \
  X(gui_upgrade::BulkAddResult) \
  X(gui_upgrade::WatchedResult) \
  X(gui_upgrade::ImageUpgradeSettingsView) \
  X(gui_upgrade::UpdateSettingsInput)
// Keeps the including files from instantiating the JSON code themselves. It has to follow the
// tables above, since the instantiations depend on them.
TIDEWHARF_GUI_IMAGE_UPGRADE_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
