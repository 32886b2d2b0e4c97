#pragma once

// Progress of the image pull, push and build streams and of compose pull:
// the renderers that turn one payload into at most one line, and the four
// progress operations (host, interrupt race, streamed call, frame step).

#include "ipc_types/backup.hpp"
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include <boost/asio/awaitable.hpp>

#include "cli/stream/client.hpp"
#include "cli/stream/frames.hpp"
#include "cli/stream/signals.hpp"
#include "ipc_types/compose.hpp"
#include "ipc_types/image_build.hpp"
#include "ipc_types/image_progress.hpp"
#include "ipc_types/image_transfer.hpp"

namespace tidewharf::cli::stream {

// The present fields, each trimmed of Unicode white space, the empty ones
// dropped, joined with one space; none when nothing is left.
std::optional<std::string> join_progress_parts(std::optional<std::string_view> a, std::optional<std::string_view> b,
                                               std::optional<std::string_view> c = std::nullopt);

// "id status progress".
std::optional<std::string> render_pull_progress(const ipc::PullImageProgress& progress);
// "status progress".
std::optional<std::string> render_push_progress(const ipc::PushImageProgress& progress);
// The trimmed "stream" alone; when that is blank, "status progress error".
std::optional<std::string> render_build_progress(const ipc::BuildImageProgress& progress);

// "cli-pull-<pid>-<nanoseconds since the epoch>", 0 nanoseconds for a
// clock before the epoch.
std::string pull_task_id(pid_t pid, std::chrono::system_clock::time_point now);


// The frame step of compose pull. JSON output as handle_stream_frame; in
// human output a data frame's trimmed line goes to standard error when its
// stream is stderr, else to standard output, and a blank one prints nothing.
// "[current/total] name", "written N bytes", "backup completed: path (N
// bytes)", or the restored container's id alone.
std::string render_backup_progress(const ipc::ContainerBackupProgress& progress);

StepAnswer handle_compose_pull_frame(const Envelope<ipc::ComposePullProgress>& frame, bool json_output);

// A streamed call raced with Ctrl-C, sent with the host header `host`
// (none: no header), each frame handled as handle_stream_frame does with
// `consumer`; JSON output closes with the error frame of a failed reply.
template <class P, class Params>
boost::asio::awaitable<void> interruptible_progress_stream(std::string route, Params params,
                                                           std::optional<std::string> host, bool json_output,
                                                           Consumer<P> consumer, bool confirm = false) {
  auto step = [json_output, consumer = std::move(consumer)](const Envelope<P>& frame) {
    return handle_stream_frame(frame, json_output, consumer);
  };
  co_await run_interruptible(
      run_stream_call<P>(std::move(host), std::move(route), params, confirm, json_output, std::move(step)));
}

// The operations: the target host from --host (or the environment, the
// sticky host, "LOCALHOST"), then the streamed call raced with Ctrl-C.
boost::asio::awaitable<void> pull_image_with_progress(ipc::PullImageParams params, std::optional<std::string> host,
                                                      bool json_output);
boost::asio::awaitable<void> push_image_with_progress(ipc::PushImageParams params, std::optional<std::string> host,
                                                      bool json_output);
boost::asio::awaitable<void> build_image_with_progress(ipc::BuildImageParams params, std::optional<std::string> host,
                                                       bool json_output);
// The backup and restore streams (a restore is sent confirmed).
boost::asio::awaitable<void> backup_container_with_progress(ipc::BackupContainerParams params,
                                                            std::optional<std::string> host, bool json_output);
boost::asio::awaitable<void> restore_container_with_progress(ipc::RestoreContainerParams params,
                                                             std::optional<std::string> host, bool json_output);
boost::asio::awaitable<void> compose_pull_with_progress(ipc::ComposePullParams params,
                                                        std::optional<std::string> host, bool json_output);

}  // namespace tidewharf::cli::stream
