#pragma once

// The desktop program's backup records: each backup it runs writes down
// what it changes before changing it (core/backup/backup_journal.hpp), in a
// folder of the desktop's own, so that a run killed or crashed half-way
// through a backup (the container paused, an image committed, helper
// containers, the staging folder, the partial archive) is undone at the
// next start. The daemon keeps its records apart: neither program's start
// touches a backup the other is running.

#include <filesystem>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/backup/backup_journal.hpp"
#include "core/engine/client.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::commands {

// The data folder's "backup-journal-desktop".
std::filesystem::path desktop_backup_journal_dir(const std::filesystem::path& data_dir);

// The engine of a record as it can be reached now: a local, TCP or WSL2
// connection as the record names it, an SSH host through its saved host
// (the forward the record names ended with the run that made it). Not now,
// logged, when it cannot be reached at this start; never again for an SSH
// engine whose saved host is gone or that was reached without one (its
// credentials are not the record's to hold), and for a record naming no
// engine.
boost::asio::awaitable<core::backup::RecordEngine> desktop_backup_engine(
    state::AppState state, std::filesystem::path data_dir, core::backup::BackupJournalRecord record);

// The start-up task: undoes every record of the desktop's folder, one after
// the other (what cannot be reached now waits for the next start, what can
// never be reached again is reported once and forgotten).
boost::asio::awaitable<void> recover_desktop_backups(std::shared_ptr<shell::AppHandle> app, state::AppState state);

}  // namespace tidewharf::gui::commands
