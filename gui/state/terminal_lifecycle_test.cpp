// Closing terminal sessions and their reapers, with synthetic tasks and
// short timeouts.

#include "gui/state/terminal_lifecycle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/async/join_all.hpp"
#include "gui/state/terminal_test_support.hpp"

namespace tidewharf::gui::state {
namespace {

using namespace test_support;
using Kind = TerminalLifecycleError::Kind;

// The deadline is fixed at the moment of the call, so in(0ms) has already been reached when the
// close that receives it first checks the time.
Deadline in(std::chrono::milliseconds d) { return std::chrono::steady_clock::now() + d; }

// Reports the failure as a returned state instead of throwing, so the text reaches the record as
// given. A thrown exception takes the other route and comes out as Panicked with a task number.
asio::awaitable<TerminalTaskResult> child_failing(std::string message) {
  co_return TerminalTaskResult{CleanupState{CleanupState::Failed{std::move(message)}}};
}
// The co_return after the throw is never reached, but it makes this function a coroutine. Without
// it the exception would leave the call itself, before there was a task to crash.
asio::awaitable<void> session_crashing(CancelReceiver) {
  throw std::runtime_error("kaboom");
  co_return;
}

// Pins the exact texts and the difference between the two predicates: an expired deadline shows a
// failure, yet it is not a failed part.
TEST(TerminalLifecycle, RecordTextsAndFailures) {
  struct Case {
    CleanupRecord record;
    std::string text;
    bool failed_part;
    bool shows_failure;
  };
  const CleanupState exited{CleanupState::Exited{}};
  // The second case separates the predicates: a running session with an expired deadline gives
  // false for the failed part and true for the failure. The fourth checks that quotes and newlines
  // inside a message come out escaped, so a record stays on one line.
  const std::vector<Case> cases = {
      {{exited, {}, {}, 1, false}, "generation 1 session=Exited child=Absent reader=Absent deadline_expired=false",
       false, false},
      {{CleanupState{CleanupState::Running{}}, {}, {}, 2, true},
       "generation 2 session=Running child=Absent reader=Absent deadline_expired=true", false, true},
      {{exited, CleanupState{CleanupState::Failed{"child join cancelled"}}, {}, 3, false},
       R"(generation 3 session=Exited child=Failed("child join cancelled") reader=Absent deadline_expired=false)", true,
       true},
      {{exited, {}, CleanupState{CleanupState::Panicked{"a \"q\"\n"}}, 4, false},
       R"(generation 4 session=Exited child=Absent reader=Panicked("a \"q\"\n") deadline_expired=false)", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanup_record_text(c.record), c.text);
    EXPECT_EQ(record_has_failed_part(c.record), c.failed_part) << c.text;
    EXPECT_EQ(record_shows_failure(c.record), c.shows_failure) << c.text;
  }
  // The numbers are requested, then current. The two kinds below leave them at zero because their
  // texts do not use them.
  EXPECT_EQ(lifecycle_error_text({Kind::StaleGeneration, 3, 5}), "stale terminal generation 3, current generation 5");
  EXPECT_EQ(lifecycle_error_text({Kind::OutcomeAlreadyConsumed}), "terminal outcome already consumed");
  EXPECT_EQ(lifecycle_error_text({Kind::SessionNotFound}), "terminal session not found");
  // Default-constructed states print as Absent, and a crash without a message gets the fallback
  // text.
  EXPECT_EQ(cleanup_record_text({{}, {}, reader_caught_crash(std::nullopt).state, 5, false}),
            R"(generation 5 session=Absent child=Absent reader=Panicked("terminal worker panicked") deadline_expired=false)");
}

// Two closes of the same session run together. One gets the record and the other is told that it
// was consumed, as is a third close made afterwards.
TEST(TerminalLifecycle, TwoClosersOneRecordThenConsumed) {
  AppState state = new_app_state();
  run_async([&]() -> asio::awaitable<void> {
    SessionHandle s = co_await open_synthetic(state, "c", ends_on_close);
    EXPECT_EQ(s->generation, 1u);
    std::vector<asio::awaitable<CloseOutcome>> closers;
    closers.push_back(update_terminal_session(1, nullptr, s, in(5s)));
    closers.push_back(update_terminal_session(1, nullptr, s, in(5s)));
    auto outcomes = co_await core::async::join_all(std::move(closers));
    std::vector<std::string> texts{outcome_text(outcomes[0].get()), outcome_text(outcomes[1].get())};
    // Either closer may win, so the texts are sorted before the comparison; "generation" comes
    // before "terminal".
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "generation 1 session=Exited child=Absent reader=Absent deadline_expired=false",
                         "terminal outcome already consumed"}));
    EXPECT_EQ(s->phase.load(), OutcomePhase::Consumed);
    EXPECT_EQ(outcome_text(co_await update_terminal_session(1, nullptr, s, in(5s))),
              "terminal outcome already consumed");
    EXPECT_TRUE(co_await terminal_session_settled(*s));
    // Release takes the session out of the registry, after which a lookup by its id gives null.
    co_await release_terminal_session(terminal_lifecycle(state), s);
    EXPECT_EQ(find_terminal_session(terminal_lifecycle(state), "c"), nullptr);
  }());
}

// A close that names generation 7 while the session has generation 1 must be refused without
// marking it as closing or using up its close signal.
TEST(TerminalLifecycle, StaleGenerationChangesNothing) {
  AppState state = new_app_state();
  run_async([&]() -> asio::awaitable<void> {
    SessionHandle s = co_await open_synthetic(state, "c", ends_on_close);
    EXPECT_EQ(outcome_text(co_await update_terminal_session(7, nullptr, s, in(5s))),
              "stale terminal generation 7, current generation 1");
    {
      // The session's state may be read only under its asynchronous lock. The block ends the guard
      // before the next close is awaited.
      auto guard = co_await s->state_mutex.lock();
      EXPECT_FALSE(s->state.closing);
      EXPECT_TRUE(s->state.close_signal.has_value());
    }
    // The refused close left the session open, so this one with the right generation ends it.
    co_await update_terminal_session(1, nullptr, s, in(5s));
  }());
}

// A close whose time is already up still produces a record, with the session as Running. Taking
// that record does not settle the session, since its task lives on until the gate fires.
TEST(TerminalLifecycle, DeadlineReachedOnEntryRecordsRunningParts) {
  AppState state = new_app_state();
  run_async([&]() -> asio::awaitable<void> {
    auto gate = make_cancel_signal(co_await asio::this_coro::executor);
    SessionHandle s = co_await open_synthetic(state, "c", ends_on_gate(gate.receiver));
    EXPECT_EQ(outcome_text(co_await update_terminal_session(1, nullptr, s, in(0ms))),
              "generation 1 session=Running child=Absent reader=Absent deadline_expired=true");
    EXPECT_FALSE(co_await terminal_session_settled(*s));
    gate.sender.fire();
    // Gives the session task time to see the gate and return before its end is collected.
    co_await pause_for(5ms);
    {
      auto guard = co_await s->state_mutex.lock();
      // An ended task has to be collected into the session's state, under the state lock, before
      // the session is checked for being settled.
      collect_finished_tasks(*s);
    }
    EXPECT_TRUE(co_await terminal_session_settled(*s));
  }());
}

// A failed or crashed part ends a close at once, even while another part is running and the
// deadline is far off.
TEST(TerminalLifecycle, FailedOrCrashedPartsEndTheCloseEarly) {
  AppState state = new_app_state();
  run_async([&]() -> asio::awaitable<void> {
    auto gate = make_cancel_signal(co_await asio::this_coro::executor);
    SessionHandle s = co_await open_synthetic(state, "c", ends_on_gate(gate.receiver));
    {
      auto guard = co_await s->state_mutex.lock();
      // The close starts this pending child, which fails immediately. The session's own task still
      // waits at the gate, hence Running beside Failed in the record.
      s->state.pending_child = [] { return child_failing("boom"); };
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome_text(co_await update_terminal_session(1, nullptr, s, in(5s))),
              R"(generation 1 session=Running child=Failed("boom") reader=Absent deadline_expired=false)");
    // Two seconds is well below the deadline of five, so passing shows that the failure ended the
    // close and not the clock.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    gate.sender.fire();

    SessionHandle crashing = co_await open_synthetic(state, "d", session_crashing);
    // Generations count across ids: "c" took 1, so "d" has 2.
    const std::string text = outcome_text(co_await update_terminal_session(2, nullptr, crashing, in(5s)));
    // Task numbers come from a counter shared by the whole process and depend on what ran before,
    // so the text is checked in two pieces around the number.
    EXPECT_NE(text.find("session=Panicked(\"task "), std::string::npos) << text;
    EXPECT_NE(text.find("panicked: kaboom"), std::string::npos) << text;
  }());
}

// Opening "c" again puts generation 2 under the id, while generation 1 can be reached by its
// number until its reaper releases it.
TEST(TerminalLifecycle, ReopenResolvesEachGenerationUntilReleased) {
  AppState state = new_app_state();
  const TerminalLifecycle lifecycle = terminal_lifecycle(state);
  run_async([&]() -> asio::awaitable<void> {
    SessionHandle first = co_await open_synthetic(state, "c", ends_on_close);
    SessionHandle second = co_await open_synthetic(state, "c", ends_on_close);
    EXPECT_EQ(second->generation, 2u);
    EXPECT_EQ(find_terminal_session(lifecycle, "c"), second);
    // Turns either result of the lookup into text, so that sessions and errors can be compared
    // alike.
    auto resolved = [&](const std::string& id, std::uint64_t g) -> std::string {
      auto target = resolve_close_target(lifecycle, id, g);
      if (auto* e = std::get_if<TerminalLifecycleError>(&target)) return lifecycle_error_text(*e);
      return "generation " + std::to_string(std::get<SessionHandle>(target)->generation);
    };
    // Generation 1 exists, but under the id "c". A generation that belongs to another id does not
    // match.
    EXPECT_EQ(resolved("x", 1), "terminal session not found");
    EXPECT_EQ(resolved("c", 2), "generation 2");
    EXPECT_EQ(resolved("c", 7), "stale terminal generation 7, current generation 2");
    // The replaced session waits for its reaper, which closes and releases it.
    co_await reapers_done(state);
    // With generation 1 released, only the live session is left to compare with, so the same
    // request is now stale.
    EXPECT_EQ(resolved("c", 1), "stale terminal generation 1, current generation 2");
    EXPECT_EQ(find_terminal_session(lifecycle, "c"), second);
    const auto entries = join_finished_reapers(lifecycle);
    EXPECT_EQ(entries.size(), 1u);
    // The ASSERT macros contain a plain return, which a coroutine does not allow. The check is
    // therefore repeated by hand before the first entry is read.
    if (entries.size() != 1) co_return;
    const auto& outcome = std::get<ReaperOutcome>(entries[0]);
    EXPECT_EQ(cleanup_record_text(*outcome.record),
              "generation 1 session=Exited child=Absent reader=Absent deadline_expired=false");
    EXPECT_FALSE(outcome.error);
    co_await update_terminal_session(2, nullptr, second, in(5s));
  }());
}

// The session outlives both timed stages of its reaper, which must keep waiting, return one final
// record and leave the registry empty.
TEST(TerminalLifecycle, ReaperOutlastsItsTimeoutsAndJoinsOnce) {
  AppState state = new_app_state();
  // Set before any reaper exists, because a reaper reads the timeout when it computes a deadline.
  state.terminal_registry->value.close_timeout = 20ms;
  const TerminalLifecycle lifecycle = terminal_lifecycle(state);
  run_async([&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    auto gate = make_cancel_signal(executor);
    SessionHandle s = co_await open_synthetic(state, "c", ends_on_gate(gate.receiver));
    retain_terminal_session(lifecycle, s, state.stream_registry, executor);
    // The second call finds a reaper for this generation and starts none, so the registry holds
    // one below.
    retain_terminal_session(lifecycle, s, state.stream_registry, executor);
    // The close and the bounded pass take about 20 ms each, so after 100 ms the reaper should be
    // polling without a limit.
    co_await pause_for(100ms);
    EXPECT_TRUE(join_finished_reapers(lifecycle).empty());
    {
      // The block drops this thread mutex before the coroutine waits again.
      std::lock_guard lock(lifecycle.registry->mutex);
      EXPECT_EQ(lifecycle.registry->value.reapers.size(), 1u);
    }
    gate.sender.fire();
    co_await reapers_done(state);
    const auto entries = join_finished_reapers(lifecycle);
    EXPECT_EQ(entries.size(), 1u);
    if (entries.size() != 1) co_return;
    // The states are those at the very end, hence Exited, while the expired flag is kept from the
    // close that ran out of time.
    EXPECT_EQ(cleanup_record_text(*std::get<ReaperOutcome>(entries[0]).record),
              "generation 1 session=Exited child=Absent reader=Absent deadline_expired=true");
    std::vector<std::string> problems;
    record_reaper_outcomes(entries, problems);
    // An expired deadline alone is not reported as a problem.
    EXPECT_TRUE(problems.empty());
    std::lock_guard lock(lifecycle.registry->mutex);
    EXPECT_TRUE(lifecycle.registry->value.sessions.empty());
    EXPECT_TRUE(lifecycle.registry->value.sessions_by_generation.empty());
    EXPECT_TRUE(lifecycle.registry->value.reapers.empty());
  }());
}

// Three entries give three texts, though not one each: the failure text passes unchanged, the
// second entry gives its record and its error, and the third, with only an expired deadline, gives
// nothing.
TEST(TerminalLifecycle, ReaperProblemTexts) {
  std::vector<ReaperEntry> entries;
  entries.emplace_back(std::string("reaper generation 4 panicked: task 9 panicked: x"));
  entries.emplace_back(ReaperOutcome{
      CleanupRecord{CleanupState{CleanupState::Exited{}}, CleanupState{CleanupState::Failed{"f"}}, {}, 5, false},
      "terminal session not found", 5});
  entries.emplace_back(ReaperOutcome{CleanupRecord{{}, {}, {}, 6, true}, std::nullopt, 6});
  std::vector<std::string> problems;
  record_reaper_outcomes(entries, problems);
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "reaper generation 4 panicked: task 9 panicked: x",
                          R"(generation 5 session=Exited child=Failed("f") reader=Absent deadline_expired=false)",
                          "generation 5: terminal session not found"}));
}

}  // namespace
}  // namespace tidewharf::gui::state
