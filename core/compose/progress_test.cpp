/*
 * Runs small shell scripts, and docker programs that are missing or lack compose, as the child of
 * start_compose_pull_stream, and checks what the consumer sees. drain_pull folds the events into
 * one Pulled value, which the tests compare with the lines, drop count, error or normal end they
 * expect. Plain script tests go through pull. The tests about cancelling, dropping and slow
 * reading drive the stream themselves, because they must act between its start and its last event,
 * and they follow the child's pid with reaped.
 */
#include "core/compose/progress.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/compose/plain_docker_test_support.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::compose {
namespace {

namespace asio = boost::asio;
using ipc::ComposePullProgress;
using ipc::ComposePullStream;
using streaming::StreamEventKind;

// ended and error are kept apart so that a stream which stops without a closing event shows up as
// ended false with no error.
struct Pulled {
  std::vector<ComposePullProgress> lines;
  std::uint64_t dropped = 0;
  std::optional<std::string> error;
  bool ended = false;
};

// Reads until a terminal event or until next() yields nothing. The stream is held by reference
// across suspensions, so the caller must keep it alive until this coroutine has finished.
asio::awaitable<Pulled> drain_pull(ComposePullEvents& events) {
  Pulled out;
  while (auto event = co_await events.next()) {
    switch (event->kind()) {
      case StreamEventKind::Data: out.lines.push_back(event->item()); break;
      // Counts are added, not overwritten: notices of 3 and 4 give 7.
      case StreamEventKind::Dropped: out.dropped += event->dropped_count(); break;
      case StreamEventKind::End: out.ended = true; break;
      case StreamEventKind::Error: out.error = event->error().what(); break;
      case StreamEventKind::Heartbeat: break;
    }
    // A break inside the switch leaves just the switch, so the loop needs its own exit once an
    // event has closed the stream.
    if (event->terminal()) break;
  }
  co_return out;
}

platform::ChildCommand shell(const std::string& script) { return {.program = "sh", .args = {"-c", script}}; }

// Waits until the process is gone and reaped.
asio::awaitable<bool> reaped(pid_t pid) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // 500 rounds of 10 ms give the child about five seconds. Awaiting a timer instead of sleeping
  // leaves the executor free for the stream's own work meanwhile.
  for (int i = 0; i < 500; ++i) {
    // Signal 0 sends nothing and just tests whether the process exists. A zombie still passes that
    // test, so ESRCH means the child has been waited for, not merely that it exited.
    if (::kill(pid, 0) != 0 && errno == ESRCH) co_return true;
    timer.expires_after(std::chrono::milliseconds(10));
    co_await timer.async_wait(asio::use_awaitable);
  }
  co_return false;
}

// The lambda and the references it captures live until the full expression ends, which is long
// enough because run_async returns the finished result. The cancel sender stays in scope, unfired,
// while the stream is drained.
Pulled pull(const std::string& script, std::optional<std::string> service = std::nullopt) {
  return testing::run_async([&]() -> asio::awaitable<Pulled> {
    auto executor = co_await asio::this_coro::executor;
    auto cancel = streaming::make_cancel_signal(executor);
    auto events = start_compose_pull_stream(executor, shell(script), service, std::move(cancel.receiver));
    Pulled pulled = co_await drain_pull(events);
    co_return pulled;
  }());
}

// Keeps arrival order within one pipe. The pipes are compared apart because the order between a
// stdout line and a stderr line is not fixed.
std::vector<std::string> texts_of(const Pulled& p, ComposePullStream stream) {
  std::vector<std::string> out;
  for (const auto& l : p.lines) {
    if (l.stream == stream) out.push_back(l.line);
  }
  return out;
}

TEST(ComposePullStream, LinesOfBothPipesAndTheExit) {
  // An empty error means a normal end is expected. In the first script the carriage return before
  // the newline is stripped, the empty line is kept, and "tail" counts as a line although no
  // newline follows it. The last script prints bytes that are not UTF-8 and then sleeps 30
  // seconds, so its error has to come from the bad line, not from the child's exit.
  struct Case {
    std::string script;
    std::vector<std::string> out, err;
    std::optional<std::string> error;
  } cases[] = {
      {"printf 'a\\r\\n\\nb\\n'; printf 'x\\ny' >&2; printf 'tail'", {"a", "", "b", "tail"}, {"x", "y"}, {}},
      {"echo only >&2", {}, {"only"}, {}},
      {"echo one; echo two >&2; exit 1", {"one"}, {"two"}, "docker compose pull exited with status 1"},
      {"exit 3", {}, {}, "docker compose pull exited with status 3"},
      {"printf 'ok\\n\\377\\376\\n'; exec sleep 30", {"ok"}, {}, "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    const Pulled p = pull(c.script);
    EXPECT_EQ(texts_of(p, ComposePullStream::Stdout), c.out) << c.script;
    EXPECT_EQ(texts_of(p, ComposePullStream::Stderr), c.err) << c.script;
    EXPECT_EQ(p.error, c.error) << c.script;
    // End and Error exclude each other: status 0 sets ended, while status 3 gives the error and
    // leaves ended false.
    EXPECT_EQ(p.ended, !c.error) << c.script;
  }
}

TEST(ComposePullStream, ServiceInEveryRecordAndWrittenForm) {
  const Pulled web = pull("echo a; echo b >&2", "web");
  ASSERT_EQ(web.lines.size(), 2u);
  for (const auto& l : web.lines) EXPECT_EQ(l.service, "web");
  const Pulled all = pull("echo a");
  ASSERT_EQ(all.lines.size(), 1u);
  // Without a service the member is still written, as null, rather than left out.
  EXPECT_EQ(::tidewharf::json::to_text(all.lines[0]), R"({"line":"a","stream":"stdout","service":null})");
  EXPECT_EQ(::tidewharf::json::to_text(ComposePullProgress{"abc", ComposePullStream::Stderr, "web"}),
            R"({"line":"abc","stream":"stderr","service":"web"})");
}

TEST(ComposePullStream, ADockerWithoutComposeEndsWithThatError) {
  const auto docker = docker_without_compose();
  if (!docker) GTEST_SKIP() << "this machine's docker has its compose command";
  const Pulled p = testing::run_async([&]() -> asio::awaitable<Pulled> {
    auto executor = co_await asio::this_coro::executor;
    auto cancel = streaming::make_cancel_signal(executor);
    platform::ChildCommand command{.program = docker->string(), .args = {"compose", "-p", "p", "pull"}};
    auto events = start_compose_pull_stream(executor, std::move(command), std::nullopt, std::move(cancel.receiver));
    Pulled pulled = co_await drain_pull(events);
    co_return pulled;
  }());
  ASSERT_TRUE(p.error);
  // rfind from position 0 can match only at the start, so this is a prefix test and more text may
  // follow.
  EXPECT_EQ(p.error->rfind("docker compose is not installed", 0), 0u) << *p.error;
}

TEST(ComposePullStream, StartFailureIsTheOnlyItem) {
  const Pulled p = testing::run_async([]() -> asio::awaitable<Pulled> {
    auto executor = co_await asio::this_coro::executor;
    auto cancel = streaming::make_cancel_signal(executor);
    // The call still returns a stream for a program that cannot be started; the failure arrives as
    // an event, not as an exception.
    auto events = start_compose_pull_stream(executor, {.program = "/nonexistent/docker"}, std::nullopt,
                                            std::move(cancel.receiver));
    Pulled pulled = co_await drain_pull(events);
    co_return pulled;
  }());
  EXPECT_TRUE(p.lines.empty());
  ASSERT_TRUE(p.error);
  EXPECT_NE(p.error->find("cannot start /nonexistent/docker"), std::string::npos) << *p.error;
}

// The child prints its pid first; the test then cancels (or drops the
// stream with its cancel) and checks that the child is gone.
TEST(ComposePullStream, CancelAndDroppedConsumerKillTheChild) {
  for (const bool drop : {false, true}) {
    testing::run_async([drop]() -> asio::awaitable<void> {
      auto executor = co_await asio::this_coro::executor;
      auto cancel = streaming::make_cancel_signal(executor);
      // Held by pointer so that the drop round can destroy the stream while the coroutine goes on.
      // exec replaces the shell, so the printed pid is also that of the sleep.
      auto events = std::make_unique<ComposePullEvents>(start_compose_pull_stream(
          executor, shell("echo $$; exec sleep 30"), std::nullopt, std::move(cancel.receiver)));
      auto first = co_await events->next();
      EXPECT_EQ(first->kind(), StreamEventKind::Data);
      const pid_t pid = std::stoi(first->item().line);
      if (drop) {
        events.reset();
        cancel.sender = {};
      } else {
        cancel.sender.fire();
        Pulled rest = co_await drain_pull(*events);
        // Whatever was read already still arrives; a killed pull ends normally.
        EXPECT_TRUE(rest.ended);
        EXPECT_FALSE(rest.error);
      }
      // The sleep lasts 30 seconds and reaped gives up after about five, so true means the child
      // was killed, not left to finish.
      EXPECT_TRUE(co_await reaped(pid)) << "drop " << drop;
    }());
  }
  // A cancel that came before the start ends the child at once.
  const Pulled early = testing::run_async([]() -> asio::awaitable<Pulled> {
    auto executor = co_await asio::this_coro::executor;
    auto cancel = streaming::make_cancel_signal(executor);
    cancel.sender.fire();
    auto events = start_compose_pull_stream(executor, shell("exec sleep 30"), std::nullopt, std::move(cancel.receiver));
    Pulled pulled = co_await drain_pull(events);
    co_return pulled;
  }());
  EXPECT_TRUE(early.ended);
}

TEST(ComposePullStream, ASlowReaderLosesLinesAndIsToldHowMany) {
  testing::TempDir dir;
  // The pid travels through a file, because taking it from the stream would start the reading
  // before the lines have piled up.
  const auto pid_file = dir / "pid";
  const Pulled p = testing::run_async([&]() -> asio::awaitable<Pulled> {
    auto executor = co_await asio::this_coro::executor;
    auto cancel = streaming::make_cancel_signal(executor);
    auto events = start_compose_pull_stream(
        executor, shell("echo $$ > " + pid_file.string() + "; i=0; while [ $i -lt 2000 ]; do echo $i; i=$((i+1)); done"),
        std::nullopt, std::move(cancel.receiver));
    // Once the child is reaped every line has been offered to the channel.
    asio::steady_timer timer(executor);
    // The shell creates the file before echo writes to it, so existence is not enough: stoi would
    // throw on the empty text.
    while (!std::filesystem::exists(pid_file) || testing::read_file(pid_file).empty()) {
      timer.expires_after(std::chrono::milliseconds(10));
      co_await timer.async_wait(asio::use_awaitable);
    }
    EXPECT_TRUE(co_await reaped(std::stoi(testing::read_file(pid_file))));
    Pulled pulled = co_await drain_pull(events);
    co_return pulled;
  }());
  EXPECT_TRUE(p.ended);
  EXPECT_GT(p.dropped, 0u);
  // Kept and dropped lines must add up to the 2000 echoes, so a line lost without being counted
  // fails here.
  EXPECT_EQ(p.lines.size() + p.dropped, 2000u);
  ASSERT_FALSE(p.lines.empty());
  EXPECT_EQ(p.lines[0].line, "0");
}

}  // namespace
}  // namespace tidewharf::core::compose
