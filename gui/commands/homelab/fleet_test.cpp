/*
 * Drives the start of a fleet round against a scripted daemon on a loopback port. The daemon is
 * given newline-separated JSON frames, and the tests read what the awaited start returns or the
 * JSON text of the CommandError it throws. A round counts as begun only once a started frame has
 * been read, and the stream then stays with the caller. The last test puts a time limit and a
 * cancel signal around the same start, using a listener that never answers.
 */
#include "gui/commands/homelab/fleet.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include <boost/asio/this_coro.hpp>

#include "core/error/command_error.hpp"
#include "core/error/command_error_json.hpp"
#include "gui/state/daemon_access.hpp"
#include "testing/async.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/paths.hpp"
#include "testing/scripted_daemon.hpp"

namespace tidewharf::gui::commands {
namespace {

using core::error::CommandError;
using testing::run_async;

// Its seq of 2 follows the frames 0 and 1 of the first test. The last test plays it as the opening
// frame, so it also relies on a stream that does not begin at 0 being accepted.
const std::string kStarted =
    R"({"seq":2,"type":"data","payload":{"type":"started","round":{"roundId":"r1","epoch":3},"hosts":["h1"]}})";
// A valid data frame of the wrong kind for an opening, used to show that it ends the start instead
// of being skipped as a heartbeat is.
const std::string kHostResult =
    R"({"seq":0,"type":"data","payload":{"type":"hostResult","round":{"roundId":"r1","epoch":3},"hostId":"h1",)"
    R"("outcome":{"kind":"timeout","message":"x"}}})";

// The state with a daemon client on the scripted server.
state::AppState state_on(const testing::ScriptedDaemon& daemon) {
  // The pid is this process's own because the scripted server runs inside the test, and the client
  // refuses a listener that is not the process it was told of.
  state::AppState s = state::new_app_state();
  s.daemon_client_slot->value = core::rpc::build_daemon_http_client(
      {.port = daemon.port(), .token = "tok", .pid = static_cast<std::uint32_t>(::getpid())});
  return s;
}

// Gives the error as the front-end would see it. A start that succeeds gives the word "started",
// which matches none of the expected JSON texts, so the comparison fails with a readable value.
// Other exception types pass through to the test.
std::string failure_json(const testing::ScriptedDaemon& daemon) {
  state::AppState s = state_on(daemon);
  try {
    run_async(fleet_round_via_daemon(s));
  } catch (const CommandError& e) {
    return core::error::command_error_json(e).dump();
  }
  return "started";
}

TEST(FleetRound, HeartbeatsThenStartedLeaveTheStreamAfterIt) {
  testing::TempDir data;
  testing::ScriptedDaemon daemon(data.path());
  // All four frames arrive in one step, so the started frame and the end frame can be in the
  // reader's buffer together.
  daemon.play({.steps = {{R"({"seq":0,"type":"heartbeat"})"
                          "\n"
                          R"({"seq":1,"type":"dropped","payload":{"count":2}})"
                          "\n" +
                          kStarted + "\n" + R"({"seq":3,"type":"end"})" + "\n"}}});
  state::AppState s = state_on(daemon);
  run_async([&]() -> boost::asio::awaitable<void> {
    FleetRoundStart start = co_await fleet_round_via_daemon(s);
    EXPECT_EQ(start.started.round.round_id.value, "r1");
    EXPECT_EQ(start.started.hosts.size(), 1u);
    // The end frame must still be there: the start may not read past the started frame or lose
    // what was buffered behind it.
    auto next = co_await start.stream.next();
    EXPECT_TRUE(next && next->kind.type() == ipc::StreamFrameType::End);
  }());
  const auto posts = daemon.posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target, "/v1/fleet/round");
  EXPECT_TRUE(posts[0].head.starts_with("POST /v1/fleet/round HTTP/1.1\r\n")) << posts[0].head;
  EXPECT_NE(posts[0].head.find("Authorization: Bearer tok\r\n"), std::string::npos) << posts[0].head;
  EXPECT_EQ(posts[0].body, "{}");
}

// Each case is one whole reply and the exact error it becomes. A frame the daemon sent on purpose
// keeps its code and details, an empty 200 body counts as a transport failure, and a 500 whose
// error is a plain string is quoted whole behind "HTTP 500: ".
TEST(FleetRound, WhatEndsTheRoundBeforeItStarted) {
  struct Case {
    int status;
    std::string body;
    std::string json;
  } cases[] = {
      {200, kHostResult + "\n",
       R"({"type":"Other","message":"fleet round stream opened with HostResult { round: RoundIdentity { )"
       R"(round_id: RoundId(\"r1\"), epoch: RoundEpoch(3) }, host_id: HostId(\"h1\"), outcome: Timeout })"
       R"( instead of a started frame"})"},
      {200, R"({"seq":0,"type":"end"})" "\n",
       R"({"type":"Other","message":"fleet round stream ended before it started"})"},
      {200, R"({"seq":0,"type":"error","payload":{"code":"busy","message":"a round runs","details":{"n":1}}})" "\n",
       R"({"type":"DaemonDispatch","message":"a round runs","code":"busy","details":{"n":1}})"},
      {200, "",
       R"({"type":"DaemonUnavailable","message":"Daemon unavailable: transport: daemon stream ended without a terminal frame",)"
       R"("reason":"transport: daemon stream ended without a terminal frame"})"},
      {503, R"({"error":{"code":"unavailable","message":"shutting down"}})",
       R"({"type":"DaemonDispatch","message":"shutting down","code":"unavailable"})"},
      {500, R"({"error":"flat"})",
       R"({"type":"DaemonUnavailable","message":"Daemon unavailable: HTTP 500: {\"error\":\"flat\"}","reason":"HTTP 500: {\"error\":\"flat\"}"})"},
  };
  for (const auto& c : cases) {
    // A new folder and daemon for each case, so no reply or connection is carried over to the
    // next.
    testing::TempDir data;
    testing::ScriptedDaemon daemon(data.path());
    daemon.play({.status = static_cast<unsigned>(c.status), .content_type = "application/json", .chunked = false,
                 .steps = {{c.body}}});
    EXPECT_EQ(failure_json(daemon), c.json) << c.body;
  }
}

// A daemon port whose connections are never answered: they wait in the
// listen queue.
class SilentFleetListener {
 public:
  SilentFleetListener() : listener_(testing::listen_on_loopback()) {}
  ~SilentFleetListener() { ::close(listener_.fd); }
  std::uint16_t port() const { return listener_.port; }

 private:
  testing::LoopbackListener listener_;
};

TEST(FleetRound, BoundedByTheCancelSignalAndTheTimeLimit) {
  SilentFleetListener silent;
  state::AppState s = state::new_app_state();
  s.daemon_client_slot->value = core::rpc::build_daemon_http_client(
      {.port = silent.port(), .token = "tok", .pid = static_cast<std::uint32_t>(::getpid())});
  // Runs one bounded start against the silent listener and returns its error text, or "started" if
  // it wrongly succeeds.
  const auto outcome = [&](bool cancelled, std::chrono::milliseconds limit) {
    return run_async([&]() -> boost::asio::awaitable<std::string> {
      auto signal = core::streaming::make_cancel_signal(co_await boost::asio::this_coro::executor);
      // Fired before the start is awaited, so the cancel is already pending when the wait begins.
      if (cancelled) signal.sender.fire();
      try {
        co_await fleet_round_start_bounded(s, std::move(signal.receiver), limit);
      } catch (const CommandError& e) {
        co_return core::error::command_error_json(e).dump();
      }
      co_return "started";
    }());
  };
  const auto started_at = std::chrono::steady_clock::now();
  // The message counts whole seconds, so 300 ms is written as 0s.
  EXPECT_EQ(outcome(false, std::chrono::milliseconds(300)),
            R"({"type":"DaemonUnavailable","message":"Daemon unavailable: the daemon did not start a fleet round )"
            R"(within 0s","reason":"the daemon did not start a fleet round within 0s"})");
  // Five seconds leaves room for a slow machine while still showing that the silent daemon did not
  // hold the call.
  EXPECT_LT(std::chrono::steady_clock::now() - started_at, std::chrono::seconds(5));
  // With the full limit in force, this message can come only from the cancel.
  EXPECT_EQ(outcome(true, kFleetRoundStartLimit),
            R"({"type":"Other","message":"the fleet round was cancelled before it started"})");

  testing::TempDir data;
  testing::ScriptedDaemon daemon(data.path());
  daemon.play({.steps = {{kStarted + "\n"}}});
  state::AppState answered = state_on(daemon);
  run_async([&]() -> boost::asio::awaitable<void> {
    auto signal = core::streaming::make_cancel_signal(co_await boost::asio::this_coro::executor);
    // Only the receiver is moved away. The sender lives on in signal without being fired, and the
    // limit is left at its default.
    FleetRoundStart start = co_await fleet_round_start_bounded(answered, std::move(signal.receiver));
    EXPECT_EQ(start.started.round.round_id.value, "r1");
  }());
}

}  // namespace
}  // namespace tidewharf::gui::commands
