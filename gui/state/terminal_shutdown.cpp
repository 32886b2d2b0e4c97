#include "gui/state/terminal_shutdown.hpp"

#include <sstream>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "gui/state/terminal_lifecycle.hpp"
#include "gui/state/terminal_reaper.hpp"

namespace tidewharf::gui::state {

namespace asio = boost::asio;

namespace {

bool registry_outstanding(const TerminalLifecycle& lifecycle) {
  std::lock_guard lock(lifecycle.registry->mutex);
  const TerminalRegistry& r = lifecycle.registry->value;
  return r.in_flight_opens != 0 || !r.sessions.empty() || !r.sessions_by_generation.empty() || !r.reapers.empty();
}

// Waits for the subscription's signal or the deadline, whichever is first.
asio::awaitable<void> wait_change_or_deadline(core::async::ChangeSubscription& changed, Deadline deadline) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, time_remaining(deadline));
  co_await (changed.wait() || timer.async_wait(asio::use_awaitable));
}

std::string join_problems(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += "; ";
    out += line;
  }
  return out;
}

std::string unsettled_session_line(const TerminalSession& session) {
  const TerminalSessionState& s = session.state;
  const CleanupRecord now = build_cleanup_record(s, session.generation, false);
  const bool session_held = s.session_task.has_value();
  const bool child_held = s.pending_child || s.child_task;
  const bool reader_held = s.pending_reader || s.reader_task;
  std::ostringstream out;
  out << cleanup_states_text(now) << std::boolalpha << " retained(session=" << session_held << ",child=" << child_held
      << ",reader=" << reader_held << ")";
  return out.str();
}

}  // namespace

asio::awaitable<std::string> describe_unsettled_terminals(const AppState& state) {
  const TerminalLifecycle lifecycle = terminal_lifecycle(state);
  std::vector<SessionHandle> listed;
  {
    std::lock_guard lock(lifecycle.registry->mutex);
    for (const auto& [generation, session] : lifecycle.registry->value.sessions_by_generation) listed.push_back(session);
    for (const auto& [id, session] : lifecycle.registry->value.sessions) listed.push_back(session);
  }
  std::vector<std::string> lines;
  for (const SessionHandle& session : listed) {
    auto guard = co_await session->state_mutex.lock();
    lines.push_back(unsettled_session_line(*session));
  }
  std::size_t opens = 0;
  std::vector<std::uint64_t> reapers;
  {
    std::lock_guard lock(lifecycle.registry->mutex);
    opens = lifecycle.registry->value.in_flight_opens;
    for (const auto& [generation, task] : lifecycle.registry->value.reapers) reapers.push_back(generation);
  }
  if (opens != 0) lines.push_back(std::to_string(opens) + " in-flight terminal open(s)");
  if (!reapers.empty()) {
    std::string generations;
    for (std::uint64_t g : reapers) generations += (generations.empty() ? "" : ", ") + std::to_string(g);
    lines.push_back(std::to_string(reapers.size()) + " unjoined terminal reaper(s) generations [" + generations + "]");
  }
  if (lines.empty()) co_return "terminal cleanup handles still retained";
  co_return join_problems(lines);
}

asio::awaitable<std::optional<std::string>> terminal_shutdown(const AppState& state) {
  const TerminalLifecycle lifecycle = terminal_lifecycle(state);
  auto executor = co_await asio::this_coro::executor;
  Deadline deadline;
  {
    std::lock_guard lock(lifecycle.registry->mutex);
    deadline = std::chrono::steady_clock::now() + lifecycle.registry->value.shutdown_timeout;
    lifecycle.registry->value.shutting_down = true;
  }

  while (!deadline_reached(deadline)) {
    core::async::ChangeSubscription changed = lifecycle.changed->subscribe(executor);
    {
      std::lock_guard lock(lifecycle.registry->mutex);
      if (lifecycle.registry->value.in_flight_opens == 0) break;
    }
    co_await wait_change_or_deadline(changed, deadline);
  }

  std::vector<SessionHandle> snapshot;
  {
    std::lock_guard lock(lifecycle.registry->mutex);
    TerminalRegistry& r = lifecycle.registry->value;
    for (auto& [id, session] : r.sessions) r.sessions_by_generation[session->generation] = session;
    r.sessions.clear();
    for (const auto& [generation, session] : r.sessions_by_generation) snapshot.push_back(session);
  }

  std::vector<std::string> problems;
  for (const SessionHandle& session : snapshot) {
    CloseOutcome closed =
        co_await update_terminal_session(session->generation, state.stream_registry, session, deadline);
    if (const auto* record = std::get_if<CleanupRecord>(&closed)) {
      log_cleanup_record("terminal shutdown", *record);
      if (record_has_failed_part(*record)) problems.push_back(cleanup_record_text(*record));
    } else if (const auto& error = std::get<TerminalLifecycleError>(closed);
               error.kind != TerminalLifecycleError::Kind::OutcomeAlreadyConsumed) {
      problems.push_back(lifecycle_error_text(error));
      retain_terminal_session(lifecycle, session, state.stream_registry, executor);
      continue;
    }
    if (co_await terminal_session_settled(*session)) {
      co_await release_terminal_session(lifecycle, session);
    } else {
      retain_terminal_session(lifecycle, session, state.stream_registry, executor);
    }
  }

  while (!deadline_reached(deadline) && registry_outstanding(lifecycle)) {
    core::async::ChangeSubscription changed = lifecycle.changed->subscribe(executor);
    record_reaper_outcomes(join_finished_reapers(lifecycle), problems);
    if (!registry_outstanding(lifecycle)) break;
    co_await wait_change_or_deadline(changed, deadline);
  }
  record_reaper_outcomes(join_finished_reapers(lifecycle), problems);

  if (problems.empty() && !registry_outstanding(lifecycle)) co_return std::nullopt;
  problems.push_back(co_await describe_unsettled_terminals(state));
  co_return join_problems(problems);
}

}  // namespace tidewharf::gui::state
