#pragma once

// A container backup: one archive file with the container's configuration,
// an image committed from it, its named volumes and the chosen bind mounts.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "core/backup/active_backup.hpp"
#include "core/backup/backup_journal.hpp"
#include "core/backup/job_progress.hpp"
#include "core/backup/progress_stream.hpp"
#include "core/engine/client.hpp"
#include "ipc_types/backup.hpp"

namespace tidewharf::core::backup {

// Packs a staging folder (manifest.json, config.json, image.tar, volumes/,
// bind_mounts/) into `file` through gzip and the progress writer, whose
// count starts at `bytes_written`. Blocking.
void pack_backup_archive(ByteSink& file, const std::filesystem::path& staging_dir,
                         std::shared_ptr<ProgressChannel> progress, std::shared_ptr<JobToken> token,
                         std::uint64_t bytes_written);

// The stream of one backup. `host_key` is the resolved host id; the
// registry refuses a second backup of the same container on that host. With
// `journal`, each change the backup makes is recorded in its folder first
// (see backup_journal.hpp) and the record removed once the backup has undone
// it.
ProgressEvents run_backup_stream(const boost::asio::any_io_executor& executor, std::string host_key,
                                 engine::EngineClient engine, ipc::BackupContainerParams request,
                                 ActiveBackupRegistryHandle registry, streaming::CancelReceiver cancel,
                                 std::optional<BackupJournalPlace> journal = std::nullopt);

}  // namespace tidewharf::core::backup
