// The starters of the container and engine feeds: logs, statistics,
// engine events, and container backup and restore.

#include "core/backup/backup_job.hpp"
#include "core/backup/restore_job.hpp"
#include "core/stream_starts/starters.hpp"
#include "daemon/backup_recovery.hpp"
#include "daemon/stream_start.hpp"

namespace tidewharf::daemon {
namespace starts = core::stream_starts;

core::rpc::HttpResponse start_follow_logs(StreamStart& start, ipc::FollowLogsParams params,
                                          core::rpc::HostTarget target) {
  return start.respond(starts::start_follow_logs_stream(start.executor, std::move(target.engine), params,
                                                        std::move(start.stop.receiver)));
}

core::rpc::HttpResponse start_follow_stats(StreamStart& start, ipc::StatsStreamParams params,
                                           core::rpc::HostTarget target) {
  return start.respond(starts::start_follow_stats_stream(start.executor, std::move(target.engine),
                                                         std::move(params.container_id),
                                                         std::move(start.stop.receiver)));
}

// The backup's host key is the resolved host id, so one container named
// through two of its aliases is still backed up once at a time. Its changes
// are recorded, so the next daemon can undo them if this one is killed.
core::rpc::HttpResponse start_backup_container(StreamStart& start, ipc::BackupContainerParams params,
                                               core::rpc::HostTarget target) {
  core::backup::BackupJournalPlace journal{.folder = backup_journal_dir(start.daemon)};
  return start.respond(core::backup::run_backup_stream(start.executor, std::move(target.host_id),
                                                       std::move(target.engine), std::move(params),
                                                       start.daemon.shared().backup_helpers,
                                                       std::move(start.stop.receiver), std::move(journal)));
}

// Restores are not registered: two may run at once.
core::rpc::HttpResponse start_restore_container(StreamStart& start, ipc::RestoreContainerParams params,
                                                core::rpc::HostTarget target) {
  return start.respond(core::backup::run_restore_stream(start.executor, std::move(target.engine), std::move(params),
                                                        std::move(start.stop.receiver)));
}

core::rpc::HttpResponse start_monitor_events(StreamStart& start, ipc::EventsStreamParams params,
                                             core::rpc::HostTarget target) {
  return start.respond(starts::start_engine_events_stream(start.executor, std::move(target.engine), std::move(params),
                                                          std::move(start.stop.receiver)));
}

}  // namespace tidewharf::daemon
