/*
 * Finds sessions for those who close them and puts records, errors and task failures into words.
 * Lookups go through two maps under the registry's thread mutex, live sessions by id and retained
 * ones by generation. The link to the output stream has two small locks of its own, so it can be
 * set and read without waiting for the session's asynchronous lock.
 */
#include "gui/state/terminal_registry.hpp"

#include <sstream>

#include "core/async/failure_of.hpp"

namespace tidewharf::gui::state {

std::uint64_t next_task_id() {
  // The counter is raised before it is read, so the first id is 1; being atomic, it gives threads
  // different ids.
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

std::string describe_task_failure(std::uint64_t task_id, const std::exception_ptr& error) {
  const std::string task = "task " + std::to_string(task_id);
  // Tested first, since the handlers below would report a cancellation as a panic. The error must
  // not be null, as rethrowing requires one.
  if (core::async::is_cancellation(error)) return task + " was cancelled";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return task + " panicked: " + e.what();
  } catch (...) {
    return task + " panicked: unknown exception";
  }
}

bool is_failure(const CleanupState& state) {
  // Parts that are running, exited or absent do not count as failures.
  return std::holds_alternative<CleanupState::Failed>(state.value) ||
         std::holds_alternative<CleanupState::Panicked>(state.value);
}

std::string cleanup_states_text(const CleanupRecord& record) {
  std::ostringstream out;
  out << "generation " << record.generation << " session=";
  core::terminal::fmt_task_state(out, record.session);
  out << " child=";
  core::terminal::fmt_task_state(out, record.child);
  out << " reader=";
  core::terminal::fmt_task_state(out, record.reader);
  return out.str();
}

std::string cleanup_record_text(const CleanupRecord& record) {
  return cleanup_states_text(record) + " deadline_expired=" + (record.deadline_expired ? "true" : "false");
}

bool record_has_failed_part(const CleanupRecord& record) {
  return is_failure(record.session) || is_failure(record.child) || is_failure(record.reader);
}

bool record_shows_failure(const CleanupRecord& record) {
  return record_has_failed_part(record) || record.deadline_expired;
}

std::string lifecycle_error_text(const TerminalLifecycleError& error) {
  switch (error.kind) {
    case TerminalLifecycleError::Kind::StaleGeneration:
      return "stale terminal generation " + std::to_string(error.requested) + ", current generation " +
             std::to_string(error.current);
    case TerminalLifecycleError::Kind::OutcomeAlreadyConsumed: return "terminal outcome already consumed";
    // Shares the final return, which also gives the function a result for a value outside the
    // enum.
    case TerminalLifecycleError::Kind::SessionNotFound: break;
  }
  return "terminal session not found";
}

TerminalTaskResult reader_caught_crash(std::optional<std::string> message) {
  // Only a missing message is replaced; an empty one is kept.
  return {CleanupState{CleanupState::Panicked{message ? std::move(*message) : "terminal worker panicked"}}};
}

TerminalRegistry new_terminal_registry() { return {}; }

SessionHandle find_terminal_session(const TerminalLifecycle& lifecycle, const std::string& id) {
  std::lock_guard lock(lifecycle.registry->mutex);
  const auto& sessions = lifecycle.registry->value.sessions;
  auto it = sessions.find(id);
  return it == sessions.end() ? nullptr : it->second;
}

std::variant<SessionHandle, TerminalLifecycleError> resolve_close_target(const TerminalLifecycle& lifecycle,
                                                                          const std::string& id,
                                                                          std::uint64_t generation) {
  std::lock_guard lock(lifecycle.registry->mutex);
  const TerminalRegistry& registry = lifecycle.registry->value;
  auto live = registry.sessions.find(id);
  // The id alone is not enough, because a later open may have put a newer session under it.
  if (live != registry.sessions.end() && live->second->generation == generation) return live->second;
  auto retained = registry.sessions_by_generation.find(generation);
  // The id is compared too, so a close of "x" with generation 1 cannot reach a retained session of
  // "c".
  if (retained != registry.sessions_by_generation.end() && retained->second->id == id) return retained->second;
  // With generation 2 live under "c", a request for 7 that matches nothing retained gives
  // requested 7 and current 2.
  if (live != registry.sessions.end()) {
    return TerminalLifecycleError{TerminalLifecycleError::Kind::StaleGeneration, generation, live->second->generation};
  }
  return TerminalLifecycleError{TerminalLifecycleError::Kind::SessionNotFound};
}

SessionHandle new_terminal_session(std::string id, std::uint64_t generation, core::streaming::CancelSender close) {
  auto session = std::make_shared<TerminalSession>(std::move(id), generation);
  session->state.close_signal.emplace(std::move(close));
  return session;
}

// The halves are independent: a call without a number leaves the number open for a later call, and
// a null handle leaves the handle open likewise.
void set_stream_link(TerminalSession& session, std::shared_ptr<streams::StreamRegistry> registry,
                     std::optional<std::uint64_t> registration) {
  {
    // Released before the second lock is taken, so this function never holds both.
    std::lock_guard lock(session.link_mutex);
    if (!session.stream_registry) session.stream_registry = std::move(registry);
  }
  if (registration) {
    std::lock_guard lock(session.registration_mutex);
    if (!session.registration) session.registration = registration;
  }
}

StreamLink read_stream_link(TerminalSession& session) {
  // Both locks are held while the pair is copied, always in this order, so that two threads cannot
  // block each other.
  std::lock_guard handle_lock(session.link_mutex);
  std::lock_guard number_lock(session.registration_mutex);
  return {session.stream_registry, session.registration};
}

}  // namespace tidewharf::gui::state
