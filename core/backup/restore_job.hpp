#pragma once

// A container restore from a backup archive onto the job's engine.

#include <boost/asio/any_io_executor.hpp>

#include "core/backup/progress_stream.hpp"
#include "core/engine/client.hpp"
#include "ipc_types/backup.hpp"

namespace tidewharf::core::backup {

struct BackupArchiveMetadata;

// [A-Za-z0-9][A-Za-z0-9_.-]*, the engine's own rule.
bool is_volume_name(const std::string& name);

// Refuses, before anything is created, an archive that lacks what the
// request would restore: image.tar, the data of every manifest volume and
// of every bind mount whose data is asked for, and a volume whose name is
// not an engine volume name. InvalidParam.
void require_restorable_archive(const BackupArchiveMetadata& metadata, const ipc::RestoreContainerParams& request);

// The stream of one restore. A cancelled restore that failed removes the
// container and the image references it created.
ProgressEvents run_restore_stream(const boost::asio::any_io_executor& executor, engine::EngineClient engine,
                                  ipc::RestoreContainerParams request, streaming::CancelReceiver cancel);

}  // namespace tidewharf::core::backup
