// The fleet round's front-end stream against a scripted daemon.

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/error/command_error.hpp"
#include "core/error/command_error_json.hpp"
#include "gui/commands/homelab/fleet.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/scripted_daemon.hpp"

namespace tidewharf::gui::commands {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using core::error::CommandError;

const std::string kRoundStarted =
    R"({"seq":0,"type":"data","payload":{"type":"started","round":{"roundId":"r1","epoch":3},"hosts":["h1"]}})";
const std::string kRoundHost =
    R"({"seq":1,"type":"data","payload":{"type":"hostResult","round":{"roundId":"r1","epoch":3},"hostId":"h1",)"
    R"("outcome":{"kind":"timeout","message":"x"}}})";

// A runtime on its own thread, a scripted daemon and a recording channel.
struct FleetStreamHarness {
  ~FleetStreamHarness() {
    work_.reset();
    thread_.join();
  }
  // Plays `script` and runs the command against it: its answer as JSON text,
  // or its error's JSON.
  std::string round(testing::ScriptedDaemon::Script script, std::chrono::milliseconds limit = 10s) {
    daemon_.play(std::move(script));
    state_.daemon_client_slot->value = core::rpc::build_daemon_http_client(
        {.port = daemon_.port(), .token = "tok", .pid = static_cast<std::uint32_t>(::getpid())});
    return asio::co_spawn(io_, answer(limit), asio::use_future).get();
  }
  asio::awaitable<std::string> answer(std::chrono::milliseconds limit) {
    try {
      auto identity = co_await fleet_round_stream(state_, channel_, limit);
      co_return identity.dump();
    } catch (const CommandError& e) {
      co_return core::error::command_error_json(e).dump();
    }
  }
  bool registered() {
    return asio::co_spawn(io_, state_.stream_registry->is_stream_registered(streams::build_stream_key("fleet-round", "fleet")),
                          asio::use_future)
        .get();
  }
  // The frames once the last one has come.
  std::vector<std::string> frames_until_last() {
    channel_->wait_until_all(
        [](const std::vector<std::string>& all) {
          return !all.empty() && (all.back().find(R"("type":"end")") != std::string::npos ||
                                  all.back().find(R"("type":"error")") != std::string::npos);
        },
        10s);
    return channel_->messages();
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::thread thread_{[this] { io_.run(); }};
  testing::TempDir data_;
  testing::ScriptedDaemon daemon_{data_.path()};
  state::AppState state_ = state::new_app_state();
  std::shared_ptr<testing::RecordingChannel> channel_ = std::make_shared<testing::RecordingChannel>();
};

const std::string kStartedFrame =
    R"({"seq":0,"type":"data","payload":{"type":"started","round":{"roundId":"r1","epoch":3},"hosts":["h1"]}})";

TEST(FleetRoundStream, AnswersTheIdentityAndForwardsTheRound) {
  FleetStreamHarness h;
  EXPECT_EQ(h.round({.steps = {{R"({"seq":0,"type":"heartbeat"})" "\n" + kRoundStarted + "\n"},
                               {kRoundHost + "\n" + R"({"seq":2,"type":"heartbeat"})" "\n" R"({"seq":3,"type":"end"})" "\n",
                                50ms}}}),
            R"({"roundId":"r1","epoch":3})");
  EXPECT_EQ(h.frames_until_last(),
            (std::vector<std::string>{
                kStartedFrame,
                R"({"seq":1,"type":"data","payload":{"type":"hostResult","round":{"roundId":"r1","epoch":3},)"
                R"("hostId":"h1","outcome":{"kind":"timeout"}}})",
                R"({"seq":2,"type":"end"})"}));
  EXPECT_FALSE(h.registered());
}

TEST(FleetRoundStream, FailuresAfterTheStartArriveAsOneErrorFrame) {
  struct Case {
    const char* name;
    std::string rest;
    std::string error_frame_start;
  } cases[] = {
      {"error frame", R"({"seq":1,"type":"error","payload":{"code":"busy","message":"a round runs"}})" "\n",
       R"({"seq":1,"type":"error","payload":{"code":"other_error","message":"busy: a round runs"}})"},
      {"cut line", R"({"seq":1,"type":"da)",
       R"({"seq":1,"type":"error","payload":{"code":"other_error","message":"transport: )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FleetStreamHarness h;
    EXPECT_EQ(h.round({.steps = {{kRoundStarted + "\n"}, {c.rest, 50ms}}}), R"({"roundId":"r1","epoch":3})");
    const auto frames = h.frames_until_last();
    EXPECT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames.front(), kStartedFrame);
    EXPECT_TRUE(frames.back().starts_with(c.error_frame_start)) << frames.back();
    EXPECT_FALSE(h.registered());
  }
}

TEST(FleetRoundStream, RejectionsUnregisterAndSendNothing) {
  FleetStreamHarness ended;
  EXPECT_EQ(ended.round({.content_type = "application/json", .chunked = false,
                         .steps = {{R"({"seq":0,"type":"end"})" "\n"}}}),
            R"({"type":"Other","message":"fleet round stream ended before it started"})");
  EXPECT_FALSE(ended.registered());
  EXPECT_TRUE(ended.channel_->messages().empty());

  FleetStreamHarness silent;
  EXPECT_EQ(silent.round({.steps = {{R"({"seq":0,"type":"heartbeat"})" "\n", 0ms}}, .hold_open = true}, 300ms),
            R"({"type":"DaemonUnavailable","message":"Daemon unavailable: the daemon did not start a fleet round )"
            R"(within 0s","reason":"the daemon did not start a fleet round within 0s"})");
  EXPECT_FALSE(silent.registered());
  EXPECT_TRUE(silent.channel_->messages().empty());
}

TEST(FleetRoundStream, AStopWhileOpeningRejects) {
  FleetStreamHarness h;
  h.daemon_.play({.steps = {{kRoundStarted + "\n", 2s}}});
  h.state_.daemon_client_slot->value = core::rpc::build_daemon_http_client(
      {.port = h.daemon_.port(), .token = "tok", .pid = static_cast<std::uint32_t>(::getpid())});
  auto answer = asio::co_spawn(h.io_, h.answer(10s), asio::use_future);
  // The stop comes once the stream is registered, as the front-end's would.
  while (!h.registered()) std::this_thread::yield();
  asio::co_spawn(h.io_, h.state_.stream_registry->cancel_stream(streams::build_stream_key("fleet-round", "fleet")),
                 asio::use_future)
      .get();
  EXPECT_EQ(answer.get(), R"({"type":"Other","message":"the fleet round was cancelled before it started"})");
  EXPECT_TRUE(h.channel_->messages().empty());
}

}  // namespace
}  // namespace tidewharf::gui::commands
