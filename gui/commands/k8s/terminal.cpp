/*
 * Opens and drives interactive shells in pod containers. Opening checks the pod, records the
 * session under a fresh id in the input, resizer, pod and stream maps, then spawns a task that
 * runs the exec socket on a thread of its own. Front-end events find the session by id and put
 * input or sizes on a bounded queue, which the session's thread writes to the socket while it also
 * forwards output to the front-end channel. When output ends, fails or is cancelled, the queue is
 * closed, a banner may be sent and the records are removed.
 */
#include "gui/commands/k8s/terminal.hpp"

#include <exception>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/own_thread.hpp"
#include "core/async/spawn.hpp"
#include "core/host_resolver/uuid.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api/request_path.hpp"
#include "core/k8s/api/ws_channel.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/commands/k8s/frame.hpp"
#include "gui/commands/container/terminal_event.hpp"
#include "gui/commands/container/terminal_output.hpp"
#include "gui/state/app_state.hpp"
#include "gui/state/state_services.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands::k8s {

namespace asio = boost::asio;
using core::error::CommandError;
using core::k8s::api::ChannelIoError;
using core::k8s::api::ExecSession;

namespace {

// The static is initialised once, even when several session threads log for the first time
// together.
const std::shared_ptr<spdlog::logger>& pod_terminal_log() {
  static const auto log = platform::module_logger("tidewharf_lib::commands::k8s::terminal");
  return log;
}

// Upper bound of one read, and so of the bytes in one output message.
constexpr std::size_t kTerminalReadSize = 8192;
constexpr const char* kBannerEnded = "[Tidewharf] Terminal session ended.";
// Input events queued for a session before their sender waits.
constexpr std::size_t kInputQueue = 64;

struct TerminalSize {
  std::uint16_t cols = 0, rows = 0;
};
using TerminalInput = std::variant<std::string, TerminalSize>;

// What the front-end sends a session, on its way to the session's own
// thread. The session's socket lives on that thread and goes with it; the
// input map and the resizer hold only this, as long as they like. Closed
// once the session has ended, and made on the runtime's executor, which
// outlives every holder.
using TerminalInputs = asio::experimental::concurrent_channel<void(boost::system::error_code, TerminalInput)>;

// Suspends while the queue is full, which slows the sender to the pace of the socket. A closed
// queue is turned into a ChannelIoError, so callers deal with one kind of failure.
asio::awaitable<void> queue_input(TerminalInputs& inputs, TerminalInput input) {
  auto [ec] = co_await inputs.async_send(boost::system::error_code{}, std::move(input),
                                         asio::as_tuple(asio::use_awaitable));
  if (ec) throw ChannelIoError("the session has ended");
}

// The input map's side of a session. It touches only the queue, never the socket, so it may be
// called from a thread other than the session's and may outlive the session.
class PodTerminalInput final : public state::TerminalInputWriter {
 public:
  explicit PodTerminalInput(std::shared_ptr<TerminalInputs> inputs) : inputs_(std::move(inputs)) {}
  asio::awaitable<void> write(std::string bytes) override {
    TerminalInput input = std::move(bytes);
    co_await queue_input(*inputs_, std::move(input));
  }

 private:
  std::shared_ptr<TerminalInputs> inputs_;
};

// Whether the session opened: its failure, or none. Sent once by the
// session's thread to the command that waits to answer.
using TerminalOpened = asio::experimental::concurrent_channel<void(boost::system::error_code, std::exception_ptr)>;

// Tells the command once; a session cut before it could (at the exit)
// tells that.
class OpenedReport {
 public:
  explicit OpenedReport(std::shared_ptr<TerminalOpened> opened) : opened_(std::move(opened)) {}
  OpenedReport(const OpenedReport&) = delete;
  OpenedReport& operator=(const OpenedReport&) = delete;
  // Reports only when report was not called before, because report gives up the pointer. Without
  // this the command would wait forever for a session that was cut during its opening.
  ~OpenedReport() {
    if (opened_) report(std::make_exception_ptr(ChannelIoError("the session was stopped before it opened")));
  }
  void report(std::exception_ptr failure) {
    // The channel has room for one message, so this succeeds without waiting even when the command
    // has not begun to receive.
    opened_->try_send(boost::system::error_code{}, std::move(failure));
    opened_.reset();
  }

 private:
  std::shared_ptr<TerminalOpened> opened_;
};

// All that the session task needs, held by value or shared pointer, because the task goes on after
// the command that started it has answered and its references are gone.
struct PodTerminalRun {
  state::AppState state;
  state::KubeClient client;
  std::shared_ptr<shell::FrontendChannel> channel;
  std::shared_ptr<TerminalInputs> inputs;
  std::shared_ptr<TerminalOpened> opened;
  core::streaming::CancelReceiver cancel;
  std::string ns, pod, container, shell, session_id;
};

// The queued input, written to the session in order until the queue
// closes. A write that fails is logged, as the front-end's write was.
asio::awaitable<void> write_pod_terminal_input(TerminalInputs& inputs, ExecSession& exec,
                                               const std::string& session_id) {
  for (;;) {
    auto [ec, input] = co_await inputs.async_receive(asio::as_tuple(asio::use_awaitable));
    // An error here means the queue was closed, which ends the writer normally.
    if (ec) co_return;
    std::optional<std::string> failure;
    try {
      if (const auto* bytes = std::get_if<std::string>(&input)) {
        co_await exec.write_stdin(*bytes);
      } else {
        const TerminalSize size = std::get<TerminalSize>(input);
        co_await exec.resize(size.cols, size.rows);
      }
    } catch (const ChannelIoError& e) {
      // A failed write does not end the loop: later input is still tried, and the end of the
      // session is left to the reader or a stop.
      failure = e.what();
    }
    if (failure) pod_terminal_log()->error("failed to write to k8s terminal {}: {}", session_id, *failure);
  }
}

// The output, one {"data":[…]} message per read, until it ends, fails or
// is not taken.
asio::awaitable<PodTerminalEnd> read_pod_terminal_output(ExecSession& exec, shell::FrontendChannel& channel) {
  // One buffer serves all reads, so each message must be built from it before the next read
  // overwrites it.
  std::string buffer(kTerminalReadSize, '\0');
  bool had_output = false;
  for (;;) {
    std::optional<std::string> failure;
    std::size_t n = 0;
    try {
      n = co_await exec.read_some(asio::buffer(buffer));
    } catch (const ChannelIoError& e) {  // a stop's cancellation is the caller's
      failure = e.what();
    }
    if (failure) {
      pod_terminal_log()->error("failed to read k8s terminal output: {}", *failure);
      co_return PodTerminalEnd{PodTerminalEnd::Kind::Failed, had_output, *failure};
    }
    // A read of zero bytes is the end of the output, not an empty chunk.
    if (n == 0) co_return PodTerminalEnd{PodTerminalEnd::Kind::Ended, had_output, {}};
    had_output = true;
    // A refused message means that nobody takes the output any more, so the socket is aborted and
    // the end counts as Detached, which has no banner.
    if (!channel.send(k8s_terminal_output_message(std::string_view(buffer.data(), n)))) {
      exec.abort();
      co_return PodTerminalEnd{PodTerminalEnd::Kind::Detached, true, {}};
    }
  }
}

// The session on its own thread, from its opening to its end: every
// message of the socket, the output's and the input's, stays on that
// thread. `end` is left empty when the session did not open.
asio::awaitable<void> run_pod_terminal_session(std::shared_ptr<PodTerminalRun> run,
                                               std::optional<PodTerminalEnd>& end) {
  using namespace asio::experimental::awaitable_operators;
  // Declared before the opening so that its destructor covers each way out of this coroutine,
  // including its frame being destroyed while suspended.
  OpenedReport opened(run->opened);
  std::optional<ExecSession> exec;
  std::exception_ptr failure;
  try {
    core::k8s::api::ExecOptions options{run->container, {run->shell}, true};
    exec.emplace(co_await ExecSession::open(run->client, run->ns, run->pod, std::move(options)));
  } catch (...) {
    failure = std::current_exception();  // the command answers with it
  }
  // Taken before the move below, which leaves the pointer empty.
  const bool failed = failure != nullptr;
  opened.report(std::move(failure));
  if (failed) co_return;
  // The first of the three to finish cancels the other two. The index of the result tells which it
  // was: 0 for a stop, 1 for the input writer, 2 for the output reader.
  auto ended = co_await (run->cancel.wait() || write_pod_terminal_input(*run->inputs, *exec, run->session_id) ||
                         read_pod_terminal_output(*exec, *run->channel));
  // From here on, senders get an error at once instead of waiting on a queue that nobody empties.
  run->inputs->close();
  // Only the reader knows how the output ended. In the other two cases the session was stopped
  // from this side, so it is aborted and marked Detached.
  if (ended.index() == 2) {
    end = std::get<2>(std::move(ended));
  } else {
    exec->abort();
    end = PodTerminalEnd{PodTerminalEnd::Kind::Detached, false, {}};
  }
  // The output can end in an orderly way although the exec itself failed, for example because the
  // shell does not exist. That error then replaces an Ended result but keeps had_output, which
  // selects the wording of the banner. A Detached end stays as it is.
  const std::optional<std::string> exec_error = co_await exec->finished();
  if (end->kind != PodTerminalEnd::Kind::Detached && exec_error)
    end = PodTerminalEnd{PodTerminalEnd::Kind::Failed, end->had_output, *exec_error};
}

// The session's task: its thread, then the closing banner and the
// session's records.
asio::awaitable<void> run_pod_terminal(std::shared_ptr<PodTerminalRun> run) {
  std::optional<PodTerminalEnd> end;
  auto session = run_pod_terminal_session(run, end);
  // The session writes to the local end by reference, which holds because this coroutine waits
  // here until the session is over.
  co_await core::async::run_on_own_thread(std::move(session));
  if (!end) co_return;  // the command that opened it answers
  // The banner goes through the same channel after the last output, so the front-end shows it at
  // the bottom. The records are removed only afterwards.
  if (auto banner = terminal_error_banner(*end, run->ns, run->pod, run->container, run->shell))
    run->channel->send(k8s_terminal_output_message(*banner));
  co_await state::close_k8s_terminal_session(run->state, run->session_id);
}

// Names the state by which key is present, running first, then waiting, then terminated. A status
// with both terminated and waiting therefore counts as Waiting.
std::string container_state(const nlohmann::json& status) {
  const auto state = status.find("state");
  if (state == status.end() || !state->is_object()) return "Unknown";
  if (state->contains("running")) return "Running";
  if (state->contains("waiting")) return "Waiting";
  if (state->contains("terminated")) return "Terminated";
  return "Unknown";
}

}  // namespace

// Checks the phase first, then that the container is listed, then its state, so the message names
// the outermost reason. Names and the phase are compared exactly: a phase of "running" is refused.
void check_pod_terminal_available(const nlohmann::json& pod, const std::string& ns, const std::string& pod_name,
                                  const std::string& container) {
  const nlohmann::json status = pod.value("status", nlohmann::json::object());
  // The status may be present but not an object, for example null. Such a status is treated like a
  // missing one and gives the phase Unknown.
  const auto phase_value = status.is_object() ? status.find("phase") : status.end();
  const std::string phase = status.is_object() && phase_value != status.end() && phase_value->is_string()
                                ? phase_value->get<std::string>()
                                : "Unknown";
  if (phase != "Running") {
    throw CommandError::other("Terminal is only available for running pods. Pod " + ns + "/" + pod_name + " is " +
                              phase + ".");
  }
  const nlohmann::json* found = nullptr;
  if (auto statuses = status.find("containerStatuses"); statuses != status.end() && statuses->is_array()) {
    for (const auto& s : *statuses) {
      // An entry without a name yields null, which never equals the container's name.
      if (s.value("name", nlohmann::json()) == container) {
        found = &s;
        break;
      }
    }
  }
  if (!found)
    throw CommandError::other("Container '" + container + "' was not found in pod " + ns + "/" + pod_name + ".");
  const std::string state = container_state(*found);
  if (state != "Running") {
    throw CommandError::other("Terminal is only available for running containers. Container '" + container +
                              "' in pod " + ns + "/" + pod_name + " is " + state + ".");
  }
}

CommandError pod_exec_error(const std::exception& error, const std::string& ns, const std::string& pod_name,
                            const std::string& container) {
  // Only an API answer with code 404 gets the long explanation. The pod was read just before, so a
  // 404 from the exec request points at the endpoint and not at a missing pod.
  const auto* kube = dynamic_cast<const core::k8s::api::KubeError*>(&error);
  if (kube && kube->kind() == core::k8s::api::KubeError::Kind::Api && kube->http_code() == 404) {
    return CommandError::other(
        "Kubernetes exec over WebSocket is unavailable for " + ns + "/" + pod_name + " (" + container +
        "). This app currently relies on the WebSocket exec endpoint. Older clusters need Kubernetes 1.29+ with "
        "the TranslateStreamCloseWebsocketRequests feature gate enabled, and some API proxies do not forward exec "
        "WebSocket upgrades correctly.");
  }
  return CommandError(CommandError::Kind::KubeClientError, error.what());
}

std::optional<std::string> terminal_error_banner(const PodTerminalEnd& end, const std::string& ns,
                                                 const std::string& pod_name, const std::string& container,
                                                 const std::string& shell) {
  switch (end.kind) {
    case PodTerminalEnd::Kind::Detached:
      return std::nullopt;
    case PodTerminalEnd::Kind::Ended:
      // After output the cursor may stand in the middle of a line, so the banner starts on a new
      // one. Without output the text is first on the screen and needs no leading break.
      return (end.had_output ? std::string("\r\n") : std::string()) + kBannerEnded + "\r\n";
    case PodTerminalEnd::Kind::Failed:
      // The advice to try another shell is given only when nothing was printed, as a shell that
      // has produced output did start.
      if (end.had_output) return "\r\n[Tidewharf] Terminal session ended with an error: " + end.message + "\r\n";
      return "[Tidewharf] Terminal session failed before any output: " + end.message + ". Shell '" + shell +
             "' may be unavailable in container '" + container + "' (" + ns + "/" + pod_name +
             "). Try a different shell.\r\n";
  }
  return std::nullopt;
}

namespace terminal_commands {

// Answers the new session's id once the exec is open, or fails with the reason it did not open.
// The records are made before the session starts, so that input, resizes and a stop can already
// find it when the front-end learns the id.
asio::awaitable<std::string> k8s_open_terminal(const CommandContext& ctx, Invocation& inv) {
  const auto& args = inv.args();
  const auto cluster = required_arg<std::string>(args, inv.name(), "clusterId");
  const auto ns = required_arg<std::string>(args, inv.name(), "namespace");
  const auto pod = required_arg<std::string>(args, inv.name(), "podName");
  const auto container = required_arg<std::string>(args, inv.name(), "container");
  const auto shell = required_arg<std::string>(args, inv.name(), "shell");
  auto channel = inv.channel();
  state::KubeClient client = co_await state::k8s_client_for_cluster(ctx.state, cluster);
  // The one key under which the session stands in the maps and in the stream registry.
  const std::string session_id = core::host_resolver::random_uuid_v4();
  core::k8s::api::KubeRequest read;
  read.target = core::k8s::api::resource_path(core::k8s::api::ResourceType{"", "v1", "pods", true}, ns, pod);
  auto reading = client.json(std::move(read));
  const nlohmann::json object = co_await run_client_request(std::move(reading));
  // Done before anything is recorded, so a refusal needs no clean-up.
  check_pod_terminal_available(object, ns, pod, container);

  auto executor = co_await asio::this_coro::executor;
  auto inputs = std::make_shared<TerminalInputs>(executor, kInputQueue);
  {
    // Each writer has a lock of its own, so that a slow session does not hold up the whole map.
    auto writer = std::make_shared<state::Locked<std::shared_ptr<state::TerminalInputWriter>>>();
    writer->value = std::make_shared<PodTerminalInput>(inputs);
    // Each map is locked in its own short block, and no two of these locks are held together.
    auto guard = co_await ctx.state.k8s_terminal_inputs->mutex.lock();
    ctx.state.k8s_terminal_inputs->value.insert_or_assign(session_id, std::move(writer));
  }
  state::TerminalSizeSender resize = [executor, inputs, session_id](std::uint16_t cols, std::uint16_t rows) {
    // The coroutine takes what it needs as parameters, which are kept in its frame. Captures would
    // belong to the lambda object, which is gone by the time the spawned coroutine runs.
    auto send = [](std::shared_ptr<TerminalInputs> inputs, std::string id, TerminalSize size) -> asio::awaitable<void> {
      std::optional<std::string> failure;
      try {
        TerminalInput input = size;
        co_await queue_input(*inputs, std::move(input));
      } catch (const ChannelIoError& e) {
        failure = e.what();
      }
      if (failure) pod_terminal_log()->error("failed to resize k8s terminal {}: {}", id, *failure);
    };
    // Queued at once, ahead of the input that comes after it; only a full
    // queue is waited for.
    const TerminalSize size{cols, rows};
    // Fails when the queue is full or closed. The spawned send then waits for room, or meets the
    // closed queue and logs it.
    if (inputs->try_send(boost::system::error_code{}, TerminalInput(size))) return;
    core::async::spawn_logged(executor, send(inputs, session_id, size), "k8s terminal resize");
  };
  {
    auto guard = co_await ctx.state.k8s_terminal_resizers->mutex.lock();
    ctx.state.k8s_terminal_resizers->value.insert_or_assign(session_id, std::move(resize));
  }
  {
    auto guard = co_await ctx.state.k8s_terminal_pods->mutex.lock();
    ctx.state.k8s_terminal_pods->value.insert_or_assign(session_id, pod);
  }
  auto signal = core::streaming::make_cancel_signal(executor);
  // Registered before the task is spawned, so a stop that arrives early still reaches the session
  // through the receiver.
  co_await ctx.state.stream_registry->register_stream(streams::build_stream_key(kTerminalScope, session_id),
                                                      std::move(signal.sender));
  // Room for one report, so the session's thread never has to wait for this command.
  auto opened = std::make_shared<TerminalOpened>(executor, 1);
  auto run = std::make_shared<PodTerminalRun>(PodTerminalRun{state::clone_app_state(ctx.state), client,
                                                             std::move(channel), inputs, opened,
                                                             std::move(signal.receiver), ns, pod, container, shell,
                                                             session_id});
  ctx.state.stream_registry->spawn_task(executor, run_pod_terminal(std::move(run)), "k8s terminal output");

  // A null pointer means that the session opened. The error code of the channel is not the place
  // where an opening failure arrives.
  const std::exception_ptr open_failure = co_await opened->async_receive(asio::use_awaitable);
  if (open_failure) {
    // The error is carried out of the handler because the clean-up has to be awaited, and co_await
    // is not allowed inside a catch block.
    std::optional<CommandError> failure;
    try {
      std::rethrow_exception(open_failure);
    } catch (const std::exception& e) {
      failure = pod_exec_error(e, ns, pod, container);
    }
    // The session task leaves the records alone when the opening failed, so they are removed here
    // before the error is thrown.
    co_await state::close_k8s_terminal_session(ctx.state, session_id);
    throw std::move(*failure);
  }
  // Serialised as JSON, so the answer is the id in quotes.
  co_return nlohmann::json(session_id).dump();
}

// Handles input, resize and close events by session id. An unknown session is no error, as events
// may still be on their way when a session ends. Failures to queue input are logged and the answer
// stays null, while a malformed event is refused by the argument reader.
asio::awaitable<std::string> k8s_handle_terminal_event(const CommandContext& ctx, Invocation& inv) {
  const K8sTerminalEvent event = read_k8s_terminal_event_arg(inv.args(), inv.name());
  if (const auto* input = std::get_if<K8sTerminalInputEvent>(&event.value)) {
    // The handle is copied out and the map's lock released before the write, which can wait on a
    // full queue. Holding the map meanwhile would block the input of the other sessions.
    std::shared_ptr<state::Locked<std::shared_ptr<state::TerminalInputWriter>>> handle;
    {
      auto guard = co_await ctx.state.k8s_terminal_inputs->mutex.lock();
      auto it = ctx.state.k8s_terminal_inputs->value.find(input->session_id);
      if (it != ctx.state.k8s_terminal_inputs->value.end()) handle = it->second;
    }
    if (!handle) {
      pod_terminal_log()->warn("no input handle found for k8s terminal session {}", input->session_id);
      co_return "null";
    }
    std::optional<std::string> failure;
    {
      // Held across the write, so two input events of one session cannot overtake each other while
      // one waits for room.
      auto guard = co_await handle->mutex.lock();
      if (!input->data.empty() && handle->value) {
        std::string bytes(input->data.begin(), input->data.end());
        try {
          co_await handle->value->write(std::move(bytes));
        } catch (const std::exception& e) {
          failure = e.what();
        }
      }
    }
    if (failure) pod_terminal_log()->error("failed to write to k8s terminal input: {}", *failure);
  } else if (const auto* resize = std::get_if<K8sTerminalResizeEvent>(&event.value)) {
    // Stays empty for an unknown session, and the resize is then dropped without a log entry.
    state::TerminalSizeSender sender;
    {
      auto guard = co_await ctx.state.k8s_terminal_resizers->mutex.lock();
      auto it = ctx.state.k8s_terminal_resizers->value.find(resize->session_id);
      if (it != ctx.state.k8s_terminal_resizers->value.end()) sender = it->second;
    }
    // Called outside the map's lock. It does not wait: a size that finds no room is sent by a
    // spawned task.
    if (sender) sender(resize->cols, resize->rows);
  } else if (const auto* close = std::get_if<K8sTerminalCloseEvent>(&event.value)) {
    // Awaited before the answer, so a caller that gets its answer can rely on the records being
    // gone.
    co_await state::close_k8s_terminal_session(ctx.state, close->session_id);
  }
  co_return "null";
}

}  // namespace terminal_commands

}  // namespace tidewharf::gui::commands::k8s
