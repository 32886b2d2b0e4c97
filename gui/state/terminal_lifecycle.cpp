/*
 * Closes a session made of three parts (session, child, reader), each a task slot with a cleanup
 * state. The caller that first sets the closing flag stops the output, then loops: it starts
 * pending bodies, joins ended tasks and records one outcome when the parts are settled, one has
 * failed or the deadline has passed. The outcome slot goes from Empty to Recorded to Consumed
 * under the state lock; the phase follows it and wakes the other closers. The registry entries go
 * in a separate step, once nothing is held.
 */
#include "gui/state/terminal_lifecycle.hpp"

#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/failure_of.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::state {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using LifecycleKind = TerminalLifecycleError::Kind;

namespace {

enum class TerminalPart { session, child, reader };

// The state a joined part ended in, by the part's rules; a child's follow-up
// becomes the pending child.
CleanupState joined_part_state(TerminalPart part, TaskEnd<TerminalTaskResult> end, TerminalSessionState& state) {
  if (end.value) {
    // A result that does not replace the pending child leaves that body alone; one that does, but
    // brings an empty follow-up, clears it.
    if (part == TerminalPart::child && end.value->replaces_pending_child) {
      state.pending_child = std::move(end.value->follow_up);
    }
    return std::move(end.value->state);
  }
  // Being cancelled is a normal end for the session task, but a failed join for the other two.
  if (core::async::is_cancellation(end.error)) {
    switch (part) {
      case TerminalPart::session: return CleanupState{CleanupState::Exited{}};
      case TerminalPart::child: return CleanupState{CleanupState::Failed{"child join cancelled"}};
      case TerminalPart::reader: return CleanupState{CleanupState::Failed{"reader join cancelled"}};
    }
  }
  return CleanupState{CleanupState::Panicked{describe_task_failure(end.task_id, end.error)}};
}

struct PartSlot {
  TerminalPart part;
  std::optional<TerminalTask> TerminalSessionState::*task;
  CleanupState TerminalSessionState::*state;
};
// The order decides which part is joined first when several have ended at once.
constexpr PartSlot kTerminalParts[] = {
    {TerminalPart::session, &TerminalSessionState::session_task, &TerminalSessionState::session_state},
    {TerminalPart::child, &TerminalSessionState::child_task, &TerminalSessionState::child_state},
    {TerminalPart::reader, &TerminalSessionState::reader_task, &TerminalSessionState::reader_state},
};

// Joins the part when its task has ended; whether it had.
bool join_part_if_finished(TerminalSessionState& state, const PartSlot& slot) {
  auto& task = state.*slot.task;
  if (!task || !task->finished()) return false;
  TaskEnd<TerminalTaskResult> end = task->take();
  // Emptying the slot is what makes the stored state count: while a task is held, the record says
  // Running whatever the state holds.
  task.reset();
  CleanupState ended = joined_part_state(slot.part, std::move(end), state);
  state.*slot.state = std::move(ended);
  return true;
}

// The caller holds the state lock and has seen Recorded; without a record the dereference below is
// undefined.
CleanupRecord take_recorded(TerminalSession& session) {
  OutcomeSlot& slot = session.state.outcome;
  CleanupRecord record = std::move(*slot.record);
  slot.record.reset();
  slot.kind = OutcomeSlot::Kind::Consumed;
  session.phase.store(OutcomePhase::Consumed);
  session.phase_changed.notify_all();
  return record;
}

// Takes the record if one is there: the record, the consumed error, or none
// while the slot is still empty.
std::optional<CloseOutcome> take_outcome(TerminalSession& session) {
  switch (session.state.outcome.kind) {
    case OutcomeSlot::Kind::Recorded: return CloseOutcome{take_recorded(session)};
    case OutcomeSlot::Kind::Consumed: return CloseOutcome{TerminalLifecycleError{LifecycleKind::OutcomeAlreadyConsumed}};
    case OutcomeSlot::Kind::Empty: break;
  }
  return std::nullopt;
}

// A second closer: waits until the first one has recorded.
asio::awaitable<CloseOutcome> wait_for_other_closer(TerminalSession& session) {
  auto executor = co_await asio::this_coro::executor;
  while (true) {
    // Subscribing comes before the look at the phase and slot, so an outcome recorded after that
    // look still ends the wait.
    core::async::ChangeSubscription changed = session.phase_changed.subscribe(executor);
    const OutcomePhase seen = session.phase.load();
    {
      auto guard = co_await session.state_mutex.lock();
      if (auto outcome = take_outcome(session)) co_return std::move(*outcome);
    }
    if (seen != OutcomePhase::Pending) continue;
    co_await changed.wait();
  }
}

// Fires the stop signal and unregisters the output stream.
asio::awaitable<void> stop_session_output(TerminalSession& session,
                                          const std::shared_ptr<streams::StreamRegistry>& override_registry) {
  std::optional<core::streaming::CancelSender> close;
  {
    auto guard = co_await session.state_mutex.lock();
    close = std::move(session.state.close_signal);
    session.state.close_signal.reset();
  }
  // Fired after the state lock is gone, so whatever it wakes can take that lock.
  if (close) close->fire();
  StreamLink link = read_stream_link(session);
  const auto& registry = override_registry ? override_registry : link.registry;
  if (!registry || !link.registration) co_return;
  auto cancel =
      co_await registry->unregister_stream(streams::build_stream_key("terminal", session.id), *link.registration);
  if (cancel) cancel->fire();
  std::lock_guard lock(session.registration_mutex);
  // Another stream may have been registered during the await above; its registration is left in
  // place.
  if (session.registration == link.registration) session.registration.reset();
}

}  // namespace

bool deadline_reached(Deadline deadline) { return Clock::now() >= deadline; }

Clock::duration time_remaining(Deadline deadline) {
  const auto now = Clock::now();
  // Past deadlines give zero, never a negative span; wait_for_terminal_tasks takes zero to mean
  // join what has ended and do not wait.
  return now >= deadline ? Clock::duration::zero() : deadline - now;
}

TerminalLifecycle terminal_lifecycle(const AppState& state) { return {state.terminal_registry, state.terminal_changed}; }

bool session_parts_settled(const TerminalSessionState& state) {
  return !state.session_task && !state.child_task && !state.pending_reader && !state.reader_task &&
         (!state.pending_child || is_failure(state.child_state));
}

bool session_part_failed(const TerminalSessionState& state) {
  // Held parts are passed over: a child that failed but whose follow-up is now running is not a
  // failure yet. A follow-up that is merely pending does not hide it.
  return (!state.child_task && is_failure(state.child_state)) ||
         (!state.pending_reader && !state.reader_task && is_failure(state.reader_state)) ||
         (!state.session_task && is_failure(state.session_state));
}

CleanupRecord build_cleanup_record(const TerminalSessionState& state, std::uint64_t generation, bool deadline_expired) {
  // A reader not yet started counts as Running, while a pending child does not change what the
  // child reports. With the child joined as Exited and the reader still held at the deadline, the
  // record shows child Exited, reader Running and the deadline expired.
  const CleanupState running{CleanupState::Running{}};
  return CleanupRecord{
      .session = state.session_task ? running : state.session_state,
      .child = state.child_task ? running : state.child_state,
      .reader = (state.pending_reader || state.reader_task) ? running : state.reader_state,
      .generation = generation,
      .deadline_expired = deadline_expired,
  };
}

void record_terminal_outcome(TerminalSession& session, CleanupRecord record) {
  OutcomeSlot& slot = session.state.outcome;
  if (slot.kind != OutcomeSlot::Kind::Empty) return;
  slot.kind = OutcomeSlot::Kind::Recorded;
  slot.record = std::move(record);
  session.phase.store(OutcomePhase::Recorded);
  session.phase_changed.notify_all();
}

TerminalTask start_part_task(const asio::any_io_executor& executor, TerminalSession& session, TerminalTaskBody body) {
  // The body object is destroyed when this returns, so the coroutine it makes must not refer back
  // to it.
  return TerminalTask::start(executor, body(), session.task_ended);
}

TerminalTask start_session_task(const asio::any_io_executor& executor, TerminalSession& session,
                                asio::awaitable<void> body) {
  // Captures nothing and takes the awaitable by value, so the coroutine frame owns it. An
  // exception passes through to the join.
  auto run = [](asio::awaitable<void> inner) -> asio::awaitable<TerminalTaskResult> {
    co_await std::move(inner);
    co_return TerminalTaskResult{CleanupState{CleanupState::Exited{}}};
  };
  return TerminalTask::start(executor, run(std::move(body)), session.task_ended);
}

void start_pending_tasks(TerminalSession& session, const asio::any_io_executor& executor) {
  TerminalSessionState& state = session.state;
  state.input_writer.reset();
  // The exchange empties the pending body, so a later pass of the close loop does not start it
  // again.
  if (state.pending_child) state.child_task = start_part_task(executor, session, std::exchange(state.pending_child, {}));
  if (state.pending_reader) {
    state.reader_task = start_part_task(executor, session, std::exchange(state.pending_reader, {}));
  }
}

void collect_finished_tasks(TerminalSession& session) {
  for (const PartSlot& slot : kTerminalParts) join_part_if_finished(session.state, slot);
}

asio::awaitable<void> wait_for_terminal_tasks(Clock::duration limit, TerminalSession& session) {
  if (limit <= Clock::duration::zero()) {
    collect_finished_tasks(session);
    co_return;
  }
  TerminalSessionState& state = session.state;
  auto ended = [&state] {
    for (const PartSlot& slot : kTerminalParts) {
      const auto& task = state.*slot.task;
      if (task && task->finished()) return true;
    }
    return false;
  };
  auto executor = co_await asio::this_coro::executor;
  core::async::ChangeSubscription changed = session.task_ended->subscribe(executor);
  if (!ended()) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(executor, limit);
    co_await (changed.wait() || timer.async_wait(asio::use_awaitable));
  }
  for (const PartSlot& slot : kTerminalParts) {
    // One join per wait, so the caller can test for a failure before the next part is joined.
    if (join_part_if_finished(state, slot)) break;
  }
}

void log_cleanup_record(std::string_view context, const CleanupRecord& record) {
  if (!record_shows_failure(record)) return;
  platform::module_logger("tidewharf_lib::state::terminal_lifecycle")
      ->error("{}: {}", context, cleanup_record_text(record));
}

asio::awaitable<CloseOutcome> update_terminal_session(std::uint64_t generation,
                                                      std::shared_ptr<streams::StreamRegistry> stream_registry,
                                                      SessionHandle session, Deadline deadline) {
  if (generation != session->generation) {
    co_return TerminalLifecycleError{LifecycleKind::StaleGeneration, generation, session->generation};
  }
  bool was_closing = false;
  {
    auto guard = co_await session->state_mutex.lock();
    if (auto outcome = take_outcome(*session)) co_return std::move(*outcome);
    // Set under the same lock as the outcome check, so exactly one caller goes on to do the work.
    was_closing = std::exchange(session->state.closing, true);
  }
  if (was_closing) co_return co_await wait_for_other_closer(*session);

  co_await stop_session_output(*session, stream_registry);

  auto executor = co_await asio::this_coro::executor;
  {
    // Held through the waits of the loop below, so a task that needs this lock in order to end
    // would keep the close going until the deadline.
    auto guard = co_await session->state_mutex.lock();
    TerminalSessionState& state = session->state;
    auto record = [&](bool expired) {
      record_terminal_outcome(*session, build_cleanup_record(state, session->generation, expired));
    };
    while (true) {
      start_pending_tasks(*session, executor);
      collect_finished_tasks(*session);
      // Tested ahead of the deadline, so parts that ended just in time are not recorded as
      // expired.
      if (session_parts_settled(state) || session_part_failed(state)) {
        record(false);
        break;
      }
      if (deadline_reached(deadline)) {
        record(true);
        break;
      }
      co_await wait_for_terminal_tasks(time_remaining(deadline), *session);
      // Must come before the next pass: start_pending_tasks would start a failed child's
      // follow-up, and the held task would then hide the failure.
      if (session_part_failed(state)) {
        record(false);
        break;
      }
    }
  }
  auto guard = co_await session->state_mutex.lock();
  // The lock was free for a moment, so a waiting closer may have taken the record first; this
  // caller then gets the consumed error.
  if (session->state.outcome.kind == OutcomeSlot::Kind::Recorded) co_return take_recorded(*session);
  co_return TerminalLifecycleError{LifecycleKind::OutcomeAlreadyConsumed};
}

asio::awaitable<bool> terminal_session_settled(TerminalSession& session) {
  auto guard = co_await session.state_mutex.lock();
  co_return session_parts_settled(session.state);
}

asio::awaitable<void> release_terminal_session(const TerminalLifecycle& lifecycle, const SessionHandle& session) {
  if (!co_await terminal_session_settled(*session)) co_return;
  {
    std::lock_guard lock(lifecycle.registry->mutex);
    TerminalRegistry& registry = lifecycle.registry->value;
    registry.sessions_by_generation.erase(session->generation);
    auto live = registry.sessions.find(session->id);
    // If the id was reopened as generation 4 while 3 was closing, the entry for 4 stays.
    if (live != registry.sessions.end() && live->second->generation == session->generation) {
      registry.sessions.erase(live);
    }
  }
  lifecycle.changed->notify_all();
}

}  // namespace tidewharf::gui::state
