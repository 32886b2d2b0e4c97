#pragma once

// The desktop forms of the backup planning records and the progress items
// of the backup and restore channels. A planning record's desktop form is
// its RPC form with every key in snake_case, written compact; the progress
// item has a desktop form of its own.

#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/backup/progress_stream.hpp"
#include "ipc_types/backup.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands {

// One progress item of a backup or restore channel, tagged by "type":
// "Stage", "BytesWritten" or "Completed".
struct BackupProgress {
  std::variant<ipc::BackupStage, ipc::BackupBytesWritten, ipc::BackupCompleted> value;
  friend bool operator==(const BackupProgress&, const BackupProgress&) = default;
};

// A restore's completion has no variant of its own: it is "Completed" with
// the new container's id as `path` and size 0.
BackupProgress desktop_backup_progress(ipc::ContainerBackupProgress item);

// The same tree with every object key in snake_case ("bindMountsBindsCount"
// as "bind_mounts_binds_count"), as compact text.
std::string snake_case_form_text(const nlohmann::ordered_json& value);

// The desktop form of a planning record.
template <class T>
std::string desktop_form(const T& record) {
  return snake_case_form_text(::tidewharf::json::to_ordered(record));
}

// A backup or restore stream with its items in the desktop form.
class DesktopBackupEvents {
 public:
  using Event = core::streaming::StreamEvent<BackupProgress, core::error::CoreApiError>;
  explicit DesktopBackupEvents(core::backup::ProgressEvents events) : events_(std::move(events)) {}
  DesktopBackupEvents(DesktopBackupEvents&&) noexcept = default;
  DesktopBackupEvents& operator=(DesktopBackupEvents&&) noexcept = default;
  boost::asio::awaitable<std::optional<Event>> next();

 private:
  core::backup::ProgressEvents events_;
};

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

template <>
inline constexpr auto enumeration<gui::commands::BackupProgress> = internally_tagged(
    "BackupProgress", "type", &gui::commands::BackupProgress::value, "Stage", "BytesWritten", "Completed");

// Compiled once, in backup_forms.cpp.
#define TIDEWHARF_GUI_COMMANDS_BACKUP_FORMS_VARIANTS(X) \
  X(gui::commands::BackupProgress)
TIDEWHARF_GUI_COMMANDS_BACKUP_FORMS_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
