#pragma once

// Closing a container terminal session: once, by whichever caller comes
// first (the front-end's close, a reaper, the exit path), with its cleanup
// record handed to exactly one caller over the session's whole life. A
// close fires the session's stop signal, unregisters its output stream,
// drops its input writer and waits for its tasks until the caller's
// deadline; it never cancels a task, so a task still running at the
// deadline shows as Running and is left to the session's reaper.
//
// Functions that take a session "locked" expect the caller to hold its
// state lock.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "gui/state/app_state.hpp"
#include "gui/state/terminal_registry.hpp"

namespace tidewharf::gui::state {

using Deadline = std::chrono::steady_clock::time_point;
bool deadline_reached(Deadline deadline);
std::chrono::steady_clock::duration time_remaining(Deadline deadline);

TerminalLifecycle terminal_lifecycle(const AppState& state);

using CloseOutcome = std::variant<CleanupRecord, TerminalLifecycleError>;

// `stream_registry`, when given, is used to unregister the output stream in
// place of the session's own handle.
boost::asio::awaitable<CloseOutcome> update_terminal_session(std::uint64_t generation,
                                                             std::shared_ptr<streams::StreamRegistry> stream_registry,
                                                             SessionHandle session, Deadline deadline);

// No session, child or reader task held, and no pending child unless the
// child has failed.
boost::asio::awaitable<bool> terminal_session_settled(TerminalSession& session);
// When settled: out of sessions_by_generation, out of sessions when the id
// still names this generation, and terminal_changed woken.
boost::asio::awaitable<void> release_terminal_session(const TerminalLifecycle& lifecycle, const SessionHandle& session);

// Starts a part's task on `executor`, notifying the session when it ends.
// The session task's body returns nothing and counts as Exited however it
// returns or is cancelled.
TerminalTask start_session_task(const boost::asio::any_io_executor& executor, TerminalSession& session,
                                boost::asio::awaitable<void> body);
TerminalTask start_part_task(const boost::asio::any_io_executor& executor, TerminalSession& session,
                             TerminalTaskBody body);

// On the locked session.
CleanupRecord build_cleanup_record(const TerminalSessionState& state, std::uint64_t generation, bool deadline_expired);
void record_terminal_outcome(TerminalSession& session, CleanupRecord record);
void start_pending_tasks(TerminalSession& session, const boost::asio::any_io_executor& executor);
void collect_finished_tasks(TerminalSession& session);
boost::asio::awaitable<void> wait_for_terminal_tasks(std::chrono::steady_clock::duration limit,
                                                     TerminalSession& session);
// Nothing held any more (the settled test on the locked state).
bool session_parts_settled(const TerminalSessionState& state);
// A part that is no longer held has failed, which ends a close early.
bool session_part_failed(const TerminalSessionState& state);

// Logs "<context>: <record>" at error level when the record shows a failure.
void log_cleanup_record(std::string_view context, const CleanupRecord& record);

}  // namespace tidewharf::gui::state
