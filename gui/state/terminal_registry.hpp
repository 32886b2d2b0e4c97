#pragma once

// The container terminals' registry as the application state holds it:
// live sessions by id, retained sessions by generation, their reapers, and
// the counters the exit path reads. Guarded by one thread mutex, held only
// for bookkeeping and never across a wait. A session is named by its id and
// by its generation, a number unique in the process; a later open may reuse
// an id, and every close names both.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "core/async/async_mutex.hpp"
#include "core/async/change_signal.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/terminal/attachment.hpp"
#include "core/terminal/task_state.hpp"
#include "gui/state/locked.hpp"
#include "gui/state/spawned_task.hpp"
#include "gui/streams/stream_registry.hpp"

namespace tidewharf::gui::state {

// How one part of a session (its output task, a child, a reader) ended.
using CleanupState = core::terminal::TerminalTaskState;

bool is_failure(const CleanupState& state);

// The final state of a session's parts, produced once and taken once.
struct CleanupRecord {
  CleanupState session;
  CleanupState child;
  CleanupState reader;
  std::uint64_t generation = 0;
  bool deadline_expired = false;
};

// "generation {} session={} child={} reader={} deadline_expired={}".
std::string cleanup_record_text(const CleanupRecord& record);
// "generation {} session={} child={} reader={}", the part both the record's
// text and the exit path's list of unsettled sessions begin with.
std::string cleanup_states_text(const CleanupRecord& record);
// A failed or crashed part.
bool record_has_failed_part(const CleanupRecord& record);
// A failed part or an expired deadline.
bool record_shows_failure(const CleanupRecord& record);

enum class OutcomePhase : int { Pending = 0, Recorded = 1, Consumed = 2 };

// Only moves forward: Empty, Recorded (holds the record), Consumed.
struct OutcomeSlot {
  enum class Kind { Empty, Recorded, Consumed };
  Kind kind = Kind::Empty;
  std::optional<CleanupRecord> record;
};

struct TerminalLifecycleError {
  enum class Kind { StaleGeneration, OutcomeAlreadyConsumed, SessionNotFound };
  Kind kind = Kind::SessionNotFound;
  std::uint64_t requested = 0;
  std::uint64_t current = 0;
};
std::string lifecycle_error_text(const TerminalLifecycleError& error);

// A part's task body, and what it reports when it returns. A child that
// fails may hand over a follow-up child (possibly none), which replaces the
// pending child; `replaces_pending_child` says whether it does.
struct TerminalTaskResult;
using TerminalTaskBody = std::function<boost::asio::awaitable<TerminalTaskResult>()>;
struct TerminalTaskResult {
  CleanupState state;
  bool replaces_pending_child = false;
  TerminalTaskBody follow_up;
};
// A reader that caught its own crash: Panicked with the crash's text, or
// "terminal worker panicked" when it had none.
TerminalTaskResult reader_caught_crash(std::optional<std::string> message);

using TerminalTask = SpawnedTask<TerminalTaskResult>;

// The exec's standard input with its own lock: one event's bytes are written
// whole before the next event's.
struct TerminalInput {
  explicit TerminalInput(std::shared_ptr<core::terminal::ExecConnection> c) : connection(std::move(c)) {}
  core::async::AsyncMutex mutex;
  std::shared_ptr<core::terminal::ExecConnection> connection;
};

// Everything that changes while a session lives and closes, behind the
// session's asynchronous lock.
struct TerminalSessionState {
  std::optional<core::streaming::CancelSender> close_signal;
  CleanupState session_state;
  CleanupState child_state;
  CleanupState reader_state;
  OutcomeSlot outcome;
  std::optional<std::string> exec_id;
  std::optional<TerminalTask> session_task;
  TerminalTaskBody pending_child;
  std::optional<TerminalTask> child_task;
  TerminalTaskBody pending_reader;
  std::optional<TerminalTask> reader_task;
  std::shared_ptr<TerminalInput> input_writer;
  bool closing = false;
};

struct TerminalSession {
  TerminalSession(std::string id_, std::uint64_t generation_) : id(std::move(id_)), generation(generation_) {}

  const std::string id;
  const std::uint64_t generation;

  // The outcome phase, watched by a second closer.
  std::atomic<OutcomePhase> phase{OutcomePhase::Pending};
  core::async::ChangeSignal phase_changed;

  core::async::AsyncMutex state_mutex;
  TerminalSessionState state;
  // Notified whenever one of the session's tasks ends.
  std::shared_ptr<core::async::ChangeSignal> task_ended = std::make_shared<core::async::ChangeSignal>();

  // How the output stream is registered; each half under its own lock
  // (handle first, then number, where both are taken).
  std::mutex link_mutex;
  std::shared_ptr<streams::StreamRegistry> stream_registry;
  std::mutex registration_mutex;
  std::optional<std::uint64_t> registration;
};
using SessionHandle = std::shared_ptr<TerminalSession>;

// What a reaper returns: the session's final record, the text of a close
// error other than "already consumed", and the generation.
struct ReaperOutcome {
  std::optional<CleanupRecord> record;
  std::optional<std::string> error;
  std::uint64_t generation = 0;
};
using ReaperTask = SpawnedTask<ReaperOutcome>;

struct TerminalRegistry {
  // Exposed so tests can shorten them.
  std::chrono::milliseconds shutdown_timeout{12'000};
  std::chrono::milliseconds close_timeout{8'000};
  std::map<std::string, SessionHandle> sessions;
  std::map<std::uint64_t, SessionHandle> sessions_by_generation;
  std::map<std::uint64_t, ReaperTask> reapers;
  std::uint64_t last_generation = 0;
  std::size_t in_flight_opens = 0;
  bool shutting_down = false;
};

TerminalRegistry new_terminal_registry();

// The registry behind its lock and the signal woken when a session is
// retained or released, an open ends or a reaper finishes.
struct TerminalLifecycle {
  std::shared_ptr<Blocking<TerminalRegistry>> registry;
  std::shared_ptr<core::async::ChangeSignal> changed;
};

// The live session under the id (not the retained ones), or null.
SessionHandle find_terminal_session(const TerminalLifecycle& lifecycle, const std::string& id);
// The session a close of (id, generation) means: the live one with that
// generation, else a retained one of that generation and id; otherwise
// StaleGeneration (the live session's generation as current) or
// SessionNotFound.
std::variant<SessionHandle, TerminalLifecycleError> resolve_close_target(const TerminalLifecycle& lifecycle,
                                                                          const std::string& id,
                                                                          std::uint64_t generation);

SessionHandle new_terminal_session(std::string id, std::uint64_t generation, core::streaming::CancelSender close);
// Keeps the first handle and the first number given.
void set_stream_link(TerminalSession& session, std::shared_ptr<streams::StreamRegistry> registry,
                     std::optional<std::uint64_t> registration);
struct StreamLink {
  std::shared_ptr<streams::StreamRegistry> registry;
  std::optional<std::uint64_t> registration;
};
StreamLink read_stream_link(TerminalSession& session);

}  // namespace tidewharf::gui::state
