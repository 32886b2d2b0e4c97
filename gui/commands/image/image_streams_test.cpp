/*
 * Drives the pull and push commands against a real engine and checks both halves of the contract:
 * the call resolves with null, and what happens afterwards shows only in the channel's frames. One
 * test lets the streams fail by themselves, the other stops a pull that would otherwise hang. Both
 * are bound to TIDEWHARF_REQUIRE_ENGINE.
 */
#include "gui/commands/image/image_streams.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "gui/commands/engine_command_test_support.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

using test_support::EngineCommands;
using test_support::stream_closed;
using test_support::stream_frames;

TEST(ImageStreamCommands, AFailedPullOrPushAnswersNullThenOneErrorFrame) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  EngineCommands calls(engine.socket_path);
  // A loopback port with no listener makes the registry unreachable without any outside network.
  const std::string nowhere = "127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/tw-c42/missing";
  struct Case {
    std::string command;
    nlohmann::json args;
  };
  const std::vector<Case> cases = {
      {"pull_image", {{"image", nowhere}, {"options", nullptr}, {"taskId", "p1"}, {"channel", "channel:1"}}},
      {"push_image", {{"image", nowhere}, {"tag", "1"}, {"taskId", "u1"}, {"channel", "channel:2"}}},
  };
  for (const auto& c : cases) {
    auto answer = calls.start(c.command, c.args);
    ASSERT_TRUE(calls.run_until([&] { return stream_closed(answer); })) << c.command;
    EXPECT_EQ(answer->resolved, std::vector<std::string>{"null"}) << c.command;
    const auto frames = stream_frames(answer);
    // Sequence numbers start at 0 and have no gaps, whatever number of progress frames came before
    // the error.
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i]["seq"], i) << c.command;
    EXPECT_EQ(frames.back()["type"], "error") << c.command << ": " << frames.back();
    // The push's failure code is the shared starter's; the pull's is the
    // engine's.
    if (c.command == "pull_image") EXPECT_EQ(frames.back()["payload"]["code"], "docker_error") << frames.back();
  }
  // A taskId of the wrong type is refused while the arguments are read, so the error is the call's
  // own answer and not a frame.
  const auto refused = calls.answer("pull_image", {{"image", "x"}, {"taskId", 3}, {"channel", "channel:3"}});
  EXPECT_NE(refused.text.find("invalid args `taskId` for command `pull_image`"), std::string::npos) << refused.text;
}

TEST(ImageStreamCommands, StopStreamEndsAStalledPullWithoutAnotherFrame) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  EngineCommands calls(engine.socket_path);
  // A registry that takes the connection and never answers.
  auto listener = testing::listen_on_loopback();
  const std::string image = "127.0.0.1:" + std::to_string(listener.port) + "/tw-c42/stalled";
  // The process id keeps the task id distinct from that of another test process on the same
  // engine.
  const std::string task = "stall-" + std::to_string(::getpid());
  auto answer = calls.start("pull_image", {{"image", image}, {"taskId", task}, {"channel", "channel:s"}});
  // The count of 1 is the null answer alone; no frame has come yet.
  ASSERT_TRUE(calls.run_until([&] { return answer->count() == 1; }));
  EXPECT_EQ(answer->resolved, std::vector<std::string>{"null"});
  // Wait until the pull is listed before stopping it, or the later check for its absence could
  // pass without the pull ever having run.
  EXPECT_TRUE(calls.run_until([&] { return calls.context().state.pull_tasks->contains(task); }));
  EXPECT_TRUE(calls.answer("stop_stream", {{"scope", "image-pull"}, {"id", task}}).resolved);
  EXPECT_TRUE(calls.run_until([&] { return !calls.context().state.pull_tasks->contains(task); }));
  // A stopped stream sends no closing frame, unlike one that fails.
  EXPECT_FALSE(stream_closed(answer));
  ::close(listener.fd);
}

}  // namespace
}  // namespace tidewharf::gui::commands
