/*
 * Turns the core's watches, history entries and check outcomes into the records the front-end
 * receives, and compiles the JSON code of those records. Statuses and triggers become text and
 * times become RFC 3339 text, while the other values are carried over as they are.
 */
#include "gui/services/image_upgrade/records.hpp"

#include "core/db/timestamp.hpp"

namespace tidewharf::json {
// Uses the same list as the extern declarations in records.hpp, so a type added there is
// instantiated here without further change.
TIDEWHARF_GUI_IMAGE_UPGRADE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::gui::services::image_upgrade {
namespace {

namespace iu = core::image_upgrade;

// A missing time stays missing instead of turning into the text of some default instant.
std::optional<std::string> watch_time_text(const std::optional<iu::UtcTime>& t) {
  if (!t) return std::nullopt;
  return core::db::format_rfc3339_utc(*t);
}

// Keeps the order of the briefs; an empty list gives an empty list, not an absent value.
std::vector<ContainerBriefView> watch_brief_views(const std::vector<iu::ContainerBrief>& briefs) {
  std::vector<ContainerBriefView> out;
  out.reserve(briefs.size());
  for (const auto& b : briefs) out.push_back({b.id, b.name, b.local_digest});
  return out;
}

}  // namespace

// Designated initializers have to follow the order in which WatchView declares its members, so
// moving a member there means moving its line here.
WatchView watch_view(const iu::ImageUpgradeWatch& watch) {
  return {.id = watch.id,
          .host_id = watch.host_id,
          .image_ref = watch.image_ref,
          .enabled = watch.enabled,
          .last_status = std::string(iu::status_text(watch.last_status)),
          .last_checked_at = watch_time_text(watch.last_checked_at),
          .last_remote_digest = watch.last_remote_digest,
          .last_error_message = watch.last_error_message,
          .last_affected_containers = watch_brief_views(watch.last_affected_containers),
          .last_excluded_by_watchtower = watch_brief_views(watch.last_excluded_by_watchtower),
          .last_notified_digest = watch.last_notified_digest,
          .last_notified_at = watch_time_text(watch.last_notified_at),
          .retry_after_until = watch_time_text(watch.retry_after_until)};
}

// The entry's time needs no test for absence, unlike the times of a watch.
CheckView check_view(const iu::CheckHistoryEntry& entry) {
  return {.id = entry.id,
          .checked_at = core::db::format_rfc3339_utc(entry.checked_at),
          .trigger = std::string(iu::trigger_text(entry.trigger)),
          .status = std::string(iu::status_text(entry.status)),
          .remote_digest = entry.remote_digest,
          .error_message = entry.error_message,
          .notified = entry.notified};
}

// The time is passed in by the caller, which also records it. Another instant here would make the
// answer disagree with the history row.
ImageUpgradeCheckResult check_result(const iu::CheckOutcome& outcome, iu::UtcTime checked_at) {
  return {.status = std::string(iu::status_text(outcome.status)),
          .remote_digest = outcome.remote_digest,
          .error_message = outcome.error_message,
          .last_checked_at = core::db::format_rfc3339_utc(checked_at)};
}

}  // namespace tidewharf::gui::services::image_upgrade
