#pragma once

// Runs front-end commands through the command handler against an engine
// socket, the current connection of a fresh desktop state.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gui/commands/invocation_test_support.hpp"
#include "gui/commands/invoke_handler.hpp"
#include "gui/state/app_state.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands::test_support {

struct EngineCommandAnswer {
  bool resolved = false;
  std::string text;  // the resolved JSON text, or the rejection
  nlohmann::json value() const { return nlohmann::json::parse(text); }
};

class EngineCommands {
 public:
  // `socket_path`: the private test engine's, or a scripted stand-in's.
  explicit EngineCommands(const std::string& socket_path)
      : ctx_{io_.get_executor(), state::new_app_state(),
             std::make_shared<testing::RecordingAppHandle>(data_.path(), std::nullopt)} {
    testing::run_async(
        state::set_current_connection(ctx_.state, state::DockerClient::local("LOCALHOST", socket_path), "LOCALHOST"));
  }

  // Starts the call, runs its task to the end and gives its one answer.
  EngineCommandAnswer answer(std::string name, nlohmann::json args) {
    Call call(std::move(name), std::move(args));
    EXPECT_TRUE(invoke_handler(ctx_, std::move(call.invocation)));
    io_.restart();
    io_.run();
    EXPECT_EQ(call.answer->count(), 1U);
    if (!call.answer->resolved.empty()) return {true, call.answer->resolved.front()};
    if (!call.answer->rejected.empty()) return {false, call.answer->rejected.front()};
    return {};
  }

  // Starts the call; its answer and channels are recorded as the loop runs.
  std::shared_ptr<RecordedAnswer> start(std::string name, nlohmann::json args) {
    Call call(std::move(name), std::move(args));
    EXPECT_TRUE(invoke_handler(ctx_, std::move(call.invocation)));
    return call.answer;
  }

  // Runs the loop until `done` holds or the limit has passed; whether it held.
  bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      io_.restart();
      if (io_.run_for(std::chrono::milliseconds(20)) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  const CommandContext& context() const { return ctx_; }
  // The program's data folder.
  const std::filesystem::path& data_dir() const { return data_.path(); }

 private:
  testing::TempDir data_{"tw-gui-cmd-data"};
  boost::asio::io_context io_;
  CommandContext ctx_;
};

// Every frame the call's channels were sent, parsed, in order.
inline std::vector<nlohmann::json> stream_frames(const std::shared_ptr<RecordedAnswer>& answer) {
  std::vector<nlohmann::json> frames;
  std::lock_guard lock(answer->mutex);
  for (const auto& channel : answer->channels) {
    for (const auto& m : channel->messages()) frames.push_back(nlohmann::json::parse(m));
  }
  return frames;
}

// Whether the last frame sent ends the stream.
inline bool stream_closed(const std::shared_ptr<RecordedAnswer>& answer) {
  const auto frames = stream_frames(answer);
  return !frames.empty() && (frames.back()["type"] == "end" || frames.back()["type"] == "error");
}

}  // namespace tidewharf::gui::commands::test_support
