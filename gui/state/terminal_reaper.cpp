/*
 * Sees retained sessions through to their end in background tasks. Each reaper goes through up to
 * three stages: a normal close, one more pass bounded by the close timeout, and polling without a
 * limit. It then builds the final record, releases the session and wakes the waiters. The finished
 * task stays in the registry until join_finished_reapers takes it out, and record_reaper_outcomes
 * turns the joined results into problem texts.
 */
#include "gui/state/terminal_reaper.hpp"

#include <chrono>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "gui/state/terminal_lifecycle.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::state {

namespace asio = boost::asio;

namespace {

// The pause between two looks at a session whose tasks outlive every close.
constexpr std::chrono::milliseconds kReaperPoll{5};

std::shared_ptr<spdlog::logger> reaper_log() {
  return platform::module_logger("tidewharf_lib::state::terminal_lifecycle");
}

// Each call starts a full timeout from now, so with the default of 8 seconds the close and the
// bounded pass may take 8 seconds each.
Deadline reaper_deadline(const TerminalLifecycle& lifecycle) {
  std::chrono::milliseconds timeout;
  {
    std::lock_guard lock(lifecycle.registry->mutex);
    timeout = lifecycle.registry->value.close_timeout;
  }
  return std::chrono::steady_clock::now() + timeout;
}

// One pass bounded by the close timeout that records nothing.
asio::awaitable<void> reaper_bounded_pass(TerminalSession& session, Deadline deadline) {
  auto executor = co_await asio::this_coro::executor;
  auto guard = co_await session.state_mutex.lock();
  while (true) {
    // Starting comes before collecting, so a part that was still pending counts as a task in the
    // checks below.
    start_pending_tasks(session, executor);
    collect_finished_tasks(session);
    // A failed part also ends the pass, with other parts perhaps still running. The caller
    // therefore checks again whether the session is settled.
    if (session_parts_settled(session.state) || session_part_failed(session.state) || deadline_reached(deadline)) {
      co_return;
    }
    co_await wait_for_terminal_tasks(time_remaining(deadline), session);
  }
}

// Looks at the session every few milliseconds until it is settled.
asio::awaitable<void> reaper_poll_until_settled(TerminalSession& session) {
  auto executor = co_await asio::this_coro::executor;
  while (true) {
    bool one_ended = false;
    {
      auto guard = co_await session.state_mutex.lock();
      start_pending_tasks(session, executor);
      collect_finished_tasks(session);
      // Unlike the bounded pass, this loop does not stop at a failed part; it needs the end of
      // every task.
      if (session_parts_settled(session.state)) co_return;
      const TerminalSessionState& s = session.state;
      // A task may have ended after the collection above. Its end is then collected in another
      // round at once, without the pause.
      one_ended = (s.session_task && s.session_task->finished()) || (s.child_task && s.child_task->finished()) ||
                  (s.reader_task && s.reader_task->finished());
    }
    if (one_ended) continue;
    // The session lock is already released here, so others can use the session during the pause.
    asio::steady_timer timer(executor, kReaperPoll);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace

void ensure_terminal_reaper(TerminalRegistry& registry, const TerminalLifecycle& lifecycle, const SessionHandle& session,
                            std::shared_ptr<streams::StreamRegistry> stream_registry,
                            const std::optional<asio::any_io_executor>& runtime) {
  // The handle is copied here because it is moved into the reaper further down.
  set_stream_link(*session, stream_registry, std::nullopt);
  registry.sessions_by_generation[session->generation] = session;
  // A finished reaper keeps its entry until it is joined, so a generation does not get a second
  // one in the meantime.
  if (!runtime || registry.reapers.contains(session->generation)) return;
  registry.reapers.emplace(session->generation,
                           ReaperTask::start(*runtime, terminal_reaper(lifecycle, std::move(stream_registry), session)));
}

void retain_terminal_session(const TerminalLifecycle& lifecycle, const SessionHandle& session,
                             std::shared_ptr<streams::StreamRegistry> stream_registry,
                             const std::optional<asio::any_io_executor>& runtime) {
  {
    std::lock_guard lock(lifecycle.registry->mutex);
    ensure_terminal_reaper(lifecycle.registry->value, lifecycle, session, std::move(stream_registry), runtime);
  }
  lifecycle.changed->notify_all();
}

// The parameters are taken by value, so the coroutine holds its own references and the session
// lives at least as long as its reaper.
asio::awaitable<ReaperOutcome> terminal_reaper(TerminalLifecycle lifecycle,
                                               std::shared_ptr<streams::StreamRegistry> stream_registry,
                                               SessionHandle session) {
  ReaperOutcome outcome{.generation = session->generation};
  CloseOutcome closed =
      co_await update_terminal_session(session->generation, stream_registry, session, reaper_deadline(lifecycle));
  // An outcome consumed by another closer is no error. The reaper then has no record yet but still
  // waits for the tasks.
  if (const auto* record = std::get_if<CleanupRecord>(&closed)) {
    log_cleanup_record("terminal reaper close", *record);
    outcome.record = *record;
  } else if (const auto& error = std::get<TerminalLifecycleError>(closed);
             error.kind != TerminalLifecycleError::Kind::OutcomeAlreadyConsumed) {
    const std::string text = lifecycle_error_text(error);
    reaper_log()->error("terminal reaper generation {}: {}", session->generation, text);
    outcome.error = text;
  }
  if (!co_await terminal_session_settled(*session)) {
    co_await reaper_bounded_pass(*session, reaper_deadline(lifecycle));
    if (!co_await terminal_session_settled(*session)) co_await reaper_poll_until_settled(*session);
  }
  {
    auto guard = co_await session->state_mutex.lock();
    // The states are read anew because the record of the close may be outdated: it can say Running
    // with an expired deadline where the final one says Exited. The expired flag is carried over,
    // or is false if this reaper got no record.
    outcome.record = build_cleanup_record(session->state, session->generation,
                                          outcome.record ? outcome.record->deadline_expired : false);
  }
  if (record_has_failed_part(*outcome.record)) log_cleanup_record("terminal reaper", *outcome.record);
  co_await release_terminal_session(lifecycle, session);
  // Comes after the release, so that a woken waiter finds the session gone from the registry.
  lifecycle.changed->notify_all();
  co_return outcome;
}

std::string describe_reaper_failure(std::uint64_t generation, const TaskEnd<ReaperOutcome>& end) {
  std::string text = "reaper generation " + std::to_string(generation) + " panicked: " +
                     describe_task_failure(end.task_id, end.error);
  reaper_log()->error("{}", text);
  return text;
}

// Works in two steps: finished tasks are moved out under the lock, then their results are taken
// and logged without it. The map is sorted by generation, and so are the entries.
std::vector<ReaperEntry> join_finished_reapers(const TerminalLifecycle& lifecycle) {
  std::vector<std::pair<std::uint64_t, ReaperTask>> finished;
  {
    std::lock_guard lock(lifecycle.registry->mutex);
    auto& reapers = lifecycle.registry->value.reapers;
    for (auto it = reapers.begin(); it != reapers.end();) {
      if (it->second.finished()) {
        finished.emplace_back(it->first, std::move(it->second));
        it = reapers.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::vector<ReaperEntry> entries;
  for (auto& [generation, task] : finished) {
    TaskEnd<ReaperOutcome> end = task.take();
    // No value means that the reaper ended with an exception, which becomes a text instead of
    // being thrown on.
    if (!end.value) {
      entries.emplace_back(describe_reaper_failure(generation, end));
      continue;
    }
    if (end.value->record) log_cleanup_record("terminal reaper join", *end.value->record);
    entries.emplace_back(std::move(*end.value));
  }
  return entries;
}

void record_reaper_outcomes(const std::vector<ReaperEntry>& entries, std::vector<std::string>& problems) {
  for (const ReaperEntry& entry : entries) {
    if (const auto* failure = std::get_if<std::string>(&entry)) {
      problems.push_back(*failure);
      continue;
    }
    const auto& outcome = std::get<ReaperOutcome>(entry);
    // An entry can add two texts, one for a failed part and one for a close error. An expired
    // deadline by itself adds none.
    if (outcome.record && record_has_failed_part(*outcome.record)) {
      problems.push_back(cleanup_record_text(*outcome.record));
    }
    if (outcome.error) problems.push_back("generation " + std::to_string(outcome.generation) + ": " + *outcome.error);
  }
}

}  // namespace tidewharf::gui::state
