#pragma once

// The streamed form of a backup or restore job: the job runs as a task of
// its own on a strand, its progress goes through the streaming runner
// (256 frames, a heartbeat every 15 s), and the cancel signal both cancels
// the job's token and stops the runner.

#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/backup/job_progress.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/runner.hpp"

namespace tidewharf::core::backup {

using ProgressEvents = streaming::StreamEvents<ipc::ContainerBackupProgress, error::CoreApiError>;

// The job: its progress channel and token; it returns or throws the error
// that ended it, which becomes the stream's last item.
using ProgressJob =
    std::function<boost::asio::awaitable<void>(std::shared_ptr<ProgressChannel>, std::shared_ptr<JobToken>)>;

ProgressEvents start_progress_job(const boost::asio::any_io_executor& executor, ProgressJob job,
                                  streaming::CancelReceiver cancel);

}  // namespace tidewharf::core::backup
