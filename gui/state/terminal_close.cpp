/*
 * Carries typed input and close requests to a session, copying the writer and the timeout out from
 * under their locks before the slow step that uses them.
 */
#include "gui/state/terminal_close.hpp"

#include <boost/asio/this_coro.hpp>

#include "gui/state/terminal_reaper.hpp"

namespace tidewharf::gui::state {

namespace asio = boost::asio;

asio::awaitable<void> write_terminal_input(TerminalSession& session, std::string_view bytes) {
  std::shared_ptr<TerminalInput> writer;
  {
    auto guard = co_await session.state_mutex.lock();
    // The copied pointer keeps the writer alive through the write below, even if a close drops the
    // session's own in the meantime.
    writer = session.state.input_writer;
  }
  if (!writer) co_return;
  auto guard = co_await writer->mutex.lock();
  if (bytes.empty()) co_return;
  co_await writer->connection->write_input(bytes);
}

asio::awaitable<CloseOutcome> close_terminal_generation(const AppState& state, const std::string& id,
                                                        std::uint64_t generation) {
  const TerminalLifecycle lifecycle = terminal_lifecycle(state);
  std::chrono::milliseconds timeout;
  {
    std::lock_guard lock(lifecycle.registry->mutex);
    timeout = lifecycle.registry->value.close_timeout;
  }
  // Fixed once, so stopping the output uses up part of the same allowance.
  const Deadline deadline = std::chrono::steady_clock::now() + timeout;
  auto target = resolve_close_target(lifecycle, id, generation);
  if (auto* refused = std::get_if<TerminalLifecycleError>(&target)) co_return *refused;
  SessionHandle session = std::get<SessionHandle>(std::move(target));
  CloseOutcome outcome = co_await update_terminal_session(generation, state.stream_registry, session, deadline);
  if (const auto* record = std::get_if<CleanupRecord>(&outcome)) log_cleanup_record("terminal close", *record);
  // Asked separately because an outcome can come back while tasks are still held, after a failed
  // part or a passed deadline.
  if (co_await terminal_session_settled(*session)) {
    co_await release_terminal_session(lifecycle, session);
  } else {
    retain_terminal_session(lifecycle, session, state.stream_registry, co_await asio::this_coro::executor);
  }
  co_return outcome;
}

}  // namespace tidewharf::gui::state
