/*
 * Runs shell sessions in containers: opening attaches an exec and builds a session around it,
 * while input, resize and close find that session again by container id. open_terminal begins the
 * open, attaches to the engine, fills the session under its mutex, starts the output task and only
 * then publishes the session. One exec connection is shared by the output task, which feeds the
 * channel, and the session's input writer. Engine refusals during opening and resizing reach the
 * caller as CommandError; failed input and close are only logged.
 */
#include "gui/commands/container/terminal.hpp"

#include <stdexcept>
#include <string>

#include <boost/asio/this_coro.hpp>

#include "core/engine/engine_error.hpp"
#include "core/engine/exec_attach.hpp"
#include "core/engine/raw_stream.hpp"
#include "core/error/command_error.hpp"
#include "core/terminal/engine_exec.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/container/terminal_event.hpp"
#include "gui/commands/container/terminal_output.hpp"
#include "gui/state/engine_handles.hpp"
#include "gui/state/terminal_close.hpp"
#include "gui/state/terminal_open.hpp"
#include "gui/state/terminal_reaper.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
using core::error::CommandError;
using core::error::DockerError;

namespace {

std::shared_ptr<spdlog::logger> terminal_log() { return platform::module_logger("tidewharf_lib::commands::terminal"); }

// An engine call of the opening or the resize, its failure as DockerApiError.
template <class T>
asio::awaitable<T> engine_step(asio::awaitable<T> step) {
  // Set in either handler and thrown after them. Success returns from inside the try, so control
  // reaches the throw only with a value here; exceptions of other types pass through unchanged.
  std::optional<DockerError> failed;
  try {
    co_return co_await std::move(step);
  } catch (const core::engine::EngineError& e) {
    failed = e;
  } catch (const std::invalid_argument& e) {
    // A container or exec id the path encoder refuses ("", "..").
    failed = DockerError::api(400, e.what());
  }
  throw CommandError(std::move(*failed));
}

asio::awaitable<void> handle_terminal_input(const state::AppState& state, TerminalInputEvent input) {
  state::SessionHandle session = state::find_terminal_session(state::terminal_lifecycle(state), input.id);
  if (!session) {
    terminal_log()->warn("No input handle found for terminal event");
    co_return;
  }
  // Built from the byte range, so zero bytes are kept. The local also keeps the bytes alive while
  // the write is suspended.
  const std::string bytes(input.data.begin(), input.data.end());
  std::optional<std::string> failure;
  try {
    co_await state::write_terminal_input(*session, bytes);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) terminal_log()->error("Failed to write to terminal input: {}", *failure);
}

asio::awaitable<void> handle_terminal_close(const state::AppState& state, TerminalCloseEvent close) {
  // The outcome is either a cleanup record, logged only when it shows a failure, or a lifecycle
  // error.
  state::CloseOutcome outcome = co_await state::close_terminal_generation(state, close.id, close.generation);
  if (const auto* record = std::get_if<state::CleanupRecord>(&outcome)) {
    if (state::record_shows_failure(*record)) terminal_log()->error("terminal close {}", state::cleanup_record_text(*record));
    co_return;
  }
  const auto& error = std::get<state::TerminalLifecycleError>(outcome);
  // A close sent for generation 3 after a reopen made 4 live must not end the new session, so it
  // is dropped with a warning. Other kinds of lifecycle error pass without a log line.
  if (error.kind == state::TerminalLifecycleError::Kind::StaleGeneration) {
    terminal_log()->warn("Ignoring stale terminal close for {}: generation {}, live {}", close.id, error.requested,
                         error.current);
  }
}

}  // namespace

asio::awaitable<nlohmann::json> open_terminal(const state::AppState& state, const nlohmann::json& args,
                                              std::shared_ptr<shell::FrontendChannel> channel) {
  const auto container_id = required_arg<std::string>(args, "open_terminal", "containerId");
  const auto shell_command = required_arg<std::string>(args, "open_terminal", "shell");
  const auto user = optional_arg<std::string>(args, "open_terminal", "user");
  // Refused before the open begins, so no session state has to be undone.
  if (!channel) throw InvalidArgs("command open_terminal missing required key channel");
  terminal_log()->info("container id: {}", container_id);

  auto executor = co_await asio::this_coro::executor;
  // start owns the generation, the close receiver and the reservation that publishing needs.
  // session is a reference into it, so start has to stay in place until the coroutine ends; only
  // its close receiver is moved out.
  state::TerminalOpenStart start = state::begin_terminal_open(state, container_id, executor);
  const state::SessionHandle& session = start.session;

  core::engine::EngineClient client = co_await state::current_docker_with_context(state);
  core::engine::ExecCreateBody body;
  body.cmd = {shell_command};
  body.user = user;
  // The exec is created first and then started attached. Its id is kept because resize_terminal
  // needs it later.
  const std::string exec_id = co_await engine_step(core::engine::create_exec(client, container_id, body));
  core::engine::EngineRawStream attached = co_await engine_step(core::engine::start_exec_attached(client, exec_id));
  terminal_log()->info("Attached to exec, exec_id: {}", exec_id);
  std::shared_ptr<core::terminal::ExecConnection> connection = core::terminal::engine_exec_connection(std::move(attached));
  // Takes its own share of the connection, since the other one is moved into the output task
  // below.
  auto input = std::make_shared<state::TerminalInput>(connection);

  // The sender goes to the stream registry and the receiver to the output task, so cancelling the
  // registered stream reaches the task.
  core::streaming::CancelSignal cancel = core::streaming::make_cancel_signal(executor);
  const std::uint64_t registration =
      co_await state.stream_registry->register_stream(streams::build_stream_key("terminal", container_id),
                                                      std::move(cancel.sender));
  state::set_stream_link(*session, state.stream_registry, registration);
  {
    // The lock is held only for this block. Writer and exec id are in place before the task starts
    // and before the session is published.
    auto guard = co_await session->state_mutex.lock();
    session->state.input_writer = input;
    session->state.exec_id = exec_id;
  }
  state::TerminalTask task = state::start_session_task(
      executor, *session,
      terminal_output_task(std::move(connection), std::move(start.close_receiver), std::move(cancel.receiver),
                           start.generation, std::move(channel)));
  {
    // The mutex is taken again because the task handle exists only once the task has been started;
    // the session is marked Running together with it.
    auto guard = co_await session->state_mutex.lock();
    session->state.session_task = std::move(task);
    session->state.session_state = state::CleanupState{state::CleanupState::Running{}};
  }

  // Publishing comes last, so a session found through this publication is already complete. A
  // string in the result is a refusal, raised as an Other error; otherwise it holds the session
  // this one replaced, or null.
  auto published = state::publish_terminal_open(*start.reservation, container_id);
  if (auto* refused = std::get_if<std::string>(&published)) throw CommandError::other(*refused);
  if (const auto& replaced = std::get<state::SessionHandle>(published)) {
    // The replaced session of the same container id is handed on for retention instead of simply
    // being dropped here.
    state::retain_terminal_session(state::terminal_lifecycle(state), replaced, state.stream_registry, executor);
  }
  co_return start.generation;
}

asio::awaitable<nlohmann::json> resize_terminal(const state::AppState& state, const nlohmann::json& args) {
  const auto container_id = required_arg<std::string>(args, "resize_terminal", "containerId");
  const auto height = required_arg<std::uint16_t>(args, "resize_terminal", "height");
  const auto width = required_arg<std::uint16_t>(args, "resize_terminal", "width");
  state::SessionHandle session = state::find_terminal_session(state::terminal_lifecycle(state), container_id);
  // An unknown id is not an error for the front-end: the call logs a warning and answers null.
  if (!session) {
    terminal_log()->warn("resize_terminal called before terminal opened for container: {}", container_id);
    co_return nullptr;
  }
  std::optional<std::string> exec_id;
  {
    // The id is copied under the lock, which is released before the engine calls, so a slow engine
    // does not block others that need the session's state.
    auto guard = co_await session->state_mutex.lock();
    exec_id = session->state.exec_id;
  }
  if (!exec_id) co_return nullptr;
  core::engine::EngineClient client = co_await state::current_docker_with_context(state);
  // Width goes before height here, the reverse of the order in which they are read above.
  co_await engine_step(core::engine::resize_exec(client, *exec_id, width, height));
  co_return nullptr;
}

asio::awaitable<nlohmann::json> handle_terminal_event(const state::AppState& state, const nlohmann::json& args) {
  // A malformed event throws here, before any session is touched. After this the command answers
  // null even when no session matches.
  TerminalEvent event = read_terminal_event_arg(args, "handle_terminal_event");
  if (auto* input = std::get_if<TerminalInputEvent>(&event.value)) {
    co_await handle_terminal_input(state, std::move(*input));
  } else {
    co_await handle_terminal_close(state, std::get<TerminalCloseEvent>(std::move(event.value)));
  }
  co_return nullptr;
}

}  // namespace tidewharf::gui::commands
