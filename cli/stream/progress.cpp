/*
 * Runs the streamed image, backup and compose commands and turns their progress payloads into
 * lines of text. Each operation picks a route, a payload type and a frame step and passes them to
 * raced_stream, which resolves the host, builds the streamed call and awaits it under the
 * interrupt race. For each frame that arrives, the step prints JSON or asks a renderer for a line,
 * and throws on an error frame, which ends the call. Compose pull has its own step because its
 * lines go to two different outputs.
 */
#include "cli/stream/progress.hpp"

#include <unistd.h>

#include "cli/client.hpp"
#include "cli/stream/signals.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::cli::stream {

namespace {

// The result borrows from the payload, so it may be used only while the payload lives; the
// renderers consume it before they return.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// The parameters are taken by value because they are kept in the coroutine's own frame: the
// operations below are plain functions that return the awaitable, and their arguments are gone by
// the time it runs.
template <class P, class Params, class Step>
boost::asio::awaitable<void> raced_stream(std::string route, Params params, std::optional<std::string> host_flag,
                                          bool json_output, Step step, bool confirm = false) {
  // An asio awaitable starts only when awaited, so the host is resolved then, and a failure here
  // reaches whoever awaits the operation.
  auto host = resolve_cli_host(host_flag).id;
  // json_output is passed as closing_error_frame, so a failed reply or a heartbeat time-out also
  // leaves an error frame on standard output. The params are turned into JSON during this call,
  // before any waiting.
  auto call = run_stream_call<P>(std::move(host), std::move(route), params, confirm, json_output, std::move(step));
  auto raced = run_interruptible(std::move(call));
  co_await std::move(raced);
}

template <class P>
auto standard_step(bool json_output, Consumer<P> consumer) {
  // Captured by value, since the step is still called long after this function has returned.
  return [json_output, consumer = std::move(consumer)](const Envelope<P>& frame) {
    return handle_stream_frame(frame, json_output, consumer);
  };
}

}  // namespace

std::optional<std::string> join_progress_parts(std::optional<std::string_view> a, std::optional<std::string_view> b,
                                               std::optional<std::string_view> c) {
  std::string line;
  for (const auto& part : {a, b, c}) {
    if (!part) continue;
    const auto trimmed = platform::trim_unicode_space(*part);
    if (trimmed.empty()) continue;
    // The space is added only before a part that follows another, so "a1", a blank status and
    // "50%" give "a1 50%" with no double space.
    if (!line.empty()) line += ' ';
    line += trimmed;
  }
  if (line.empty()) return std::nullopt;
  return line;
}

std::optional<std::string> render_pull_progress(const ipc::PullImageProgress& progress) {
  return join_progress_parts(view(progress.id), view(progress.status), view(progress.progress));
}

std::optional<std::string> render_push_progress(const ipc::PushImageProgress& progress) {
  return join_progress_parts(view(progress.status), view(progress.progress));
}

std::optional<std::string> render_build_progress(const ipc::BuildImageProgress& progress) {
  // Trimming also removes the line break that ends a piece of build output, so printing it does
  // not add an empty line. Status, progress and error are looked at only when nothing is left of
  // the stream text.
  if (auto stream = join_progress_parts(view(progress.stream), std::nullopt)) return stream;
  return join_progress_parts(view(progress.status), view(progress.progress), view(progress.error));
}

std::string pull_task_id(pid_t pid, std::chrono::system_clock::time_point now) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // A negative count cast to unsigned would become a huge number, so it is clamped to 0. For
  // example, pid 42 at one microsecond after the epoch gives "cli-pull-42-1000".
  const unsigned long long nanos = since_epoch < 0 ? 0ULL : static_cast<unsigned long long>(since_epoch);
  return "cli-pull-" + std::to_string(static_cast<unsigned long>(pid)) + "-" + std::to_string(nanos);
}

StepAnswer handle_compose_pull_frame(const Envelope<ipc::ComposePullProgress>& frame, bool json_output) {
  // The empty consumer is never called, because handle_stream_frame returns before using it when
  // the output is JSON.
  if (json_output) return handle_stream_frame<ipc::ComposePullProgress>(frame, true, {});
  if (const auto* error = frame.kind.error()) throw frame_error_to_cli(*error);
  if (const auto* item = frame.kind.item()) {
    const auto line = platform::trim_unicode_space(item->line);
    if (line.empty()) return StepAnswer::Continue;
    if (item->stream == ipc::ComposePullStream::Stderr) {
      print_stderr_line(line);
    } else {
      print_stdout_line(line);
    }
  }
  return StepAnswer::Continue;
}

boost::asio::awaitable<void> pull_image_with_progress(ipc::PullImageParams params, std::optional<std::string> host,
                                                      bool json_output) {
  // Replaces any task id the caller had set. It is made when the operation is called, not when it
  // is awaited.
  params.task_id = pull_task_id(::getpid(), std::chrono::system_clock::now());
  return raced_stream<ipc::PullImageProgress>("/v1/image/pull:stream", std::move(params), std::move(host),
                                              json_output,
                                              standard_step<ipc::PullImageProgress>(json_output, render_pull_progress));
}

boost::asio::awaitable<void> push_image_with_progress(ipc::PushImageParams params, std::optional<std::string> host,
                                                      bool json_output) {
  return raced_stream<ipc::PushImageProgress>("/v1/image/push:stream", std::move(params), std::move(host),
                                              json_output,
                                              standard_step<ipc::PushImageProgress>(json_output, render_push_progress));
}

boost::asio::awaitable<void> build_image_with_progress(ipc::BuildImageParams params, std::optional<std::string> host,
                                                       bool json_output) {
  return raced_stream<ipc::BuildImageProgress>(
      "/v1/image/build:stream", std::move(params), std::move(host), json_output,
      standard_step<ipc::BuildImageProgress>(json_output, render_build_progress));
}

// Used for both backup and restore. The result is a plain string, so as a consumer it yields a
// line for every data frame.
std::string render_backup_progress(const ipc::ContainerBackupProgress& progress) {
  return std::visit(
      [](const auto& p) -> std::string {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, ipc::BackupStage>) {
          return "[" + std::to_string(p.current) + "/" + std::to_string(p.total) + "] " + p.name;
        } else if constexpr (std::is_same_v<T, ipc::BackupBytesWritten>) {
          return "written " + std::to_string(p.bytes) + " bytes";
        } else if constexpr (std::is_same_v<T, ipc::BackupCompleted>) {
          return "backup completed: " + p.path + " (" + std::to_string(p.size) + " bytes)";
        } else {
          // Takes every remaining alternative of the variant. A new one without a container_id
          // fails to compile here, but one that has it would be printed as a bare id, so give it a
          // branch of its own if it needs other text.
          return p.container_id;
        }
      },
      progress.value);
}

boost::asio::awaitable<void> backup_container_with_progress(ipc::BackupContainerParams params,
                                                            std::optional<std::string> host, bool json_output) {
  return raced_stream<ipc::ContainerBackupProgress>(
      "/v1/container/backup:stream", std::move(params), std::move(host), json_output,
      standard_step<ipc::ContainerBackupProgress>(json_output, render_backup_progress));
}

boost::asio::awaitable<void> restore_container_with_progress(ipc::RestoreContainerParams params,
                                                             std::optional<std::string> host, bool json_output) {
  // The final true is the confirm flag, which the other operations here leave at false.
  return raced_stream<ipc::ContainerBackupProgress>(
      "/v1/container/restore:stream", std::move(params), std::move(host), json_output,
      standard_step<ipc::ContainerBackupProgress>(json_output, render_backup_progress), true);
}

boost::asio::awaitable<void> compose_pull_with_progress(ipc::ComposePullParams params,
                                                        std::optional<std::string> host, bool json_output) {
  return raced_stream<ipc::ComposePullProgress>(
      "/v1/compose/pull:stream", std::move(params), std::move(host), json_output,
      [json_output](const Envelope<ipc::ComposePullProgress>& frame) {
        return handle_compose_pull_frame(frame, json_output);
      });
}

}  // namespace tidewharf::cli::stream
