#pragma once

// Undoing what backups of an earlier daemon left half-done: a daemon killed
// mid-backup leaves the container paused, its committed image, its helper
// containers and its staging folder. Each backup of this daemon writes
// those down before making them (core/backup/backup_journal.hpp); the
// worker below undoes every record found at start.

#include <filesystem>

#include <boost/asio/awaitable.hpp>

#include "daemon/context.hpp"
#include "daemon/workers.hpp"

namespace tidewharf::daemon {

// The data folder's "backup-journal" folder: one record per running backup of
// the daemon (the desktop program keeps its own apart).
std::filesystem::path backup_journal_dir(const DaemonContext& context);

// Undoes every recorded backup, one after the other, on the engine of its
// host (resolved without starting the WSL2 engine), and forgets its record
// (core/backup's recovery, which the desktop program runs over its own
// folder). A record whose host cannot be resolved now keeps its engine steps
// for the next start; its files are removed at once.
boost::asio::awaitable<void> recover_interrupted_backups(DaemonContext context);

// The worker of WorkerSlot::BackupRecovery: the recovery above, in the
// background from the start; a stop cancels what is left of it (the records
// not yet undone stay for the next start).
WorkerFactory backup_recovery_factory();

}  // namespace tidewharf::daemon
