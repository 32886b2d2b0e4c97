#include "gui/streaming/trivy_install_frames.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gui/streaming/channel_task.hpp"
#include "testing/async.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui::streaming {
namespace {

namespace asio = boost::asio;
using core::error::CoreApiError;
using Progress = ipc::TrivyInstallProgress;

struct InstallScript {
  std::deque<TrivyInstallEvent> events;
  asio::awaitable<std::optional<TrivyInstallEvent>> next() {
    if (events.empty()) co_return std::nullopt;
    TrivyInstallEvent e = std::move(events.front());
    events.pop_front();
    co_return e;
  }
};

// The install step of the progress variant's alternative I.
template <std::size_t I, class... Args>
TrivyInstallEvent step(Args&&... args) {
  Progress p;
  p.value.template emplace<I>(std::forward<Args>(args)...);
  return TrivyInstallEvent::data(std::move(p));
}

std::vector<nlohmann::json> frames_through_channel(std::deque<TrivyInstallEvent> events) {
  auto channel = std::make_shared<testing::RecordingChannel>();
  auto registry = std::make_shared<streams::StreamRegistry>();
  TrivyDownloadStream<InstallScript> stream{InstallScript{std::move(events)}};
  testing::run_async([&]() -> asio::awaitable<void> {
    auto handle = co_await spawn_channel_stream_task(registry, streams::build_stream_key("trivy-install", "trivy"),
                                                     channel, std::move(stream), [] {});
    co_await handle.wait();
  }());
  std::vector<nlohmann::json> out;
  for (const auto& m : channel->messages()) out.push_back(nlohmann::json::parse(m));
  return out;
}

nlohmann::json progress_frame(int seq, const char* stage, std::uint64_t bytes, nlohmann::json total) {
  return {{"seq", seq},
          {"type", "data"},
          {"payload", {{"stage", stage}, {"bytes_downloaded", bytes}, {"total_bytes", std::move(total)}}}};
}

// Every step becomes its record, in order and one for one, with the total
// written as null when unknown; the completed step keeps neither path nor
// version; heartbeats and the end pass as they are.
TEST(TrivyInstallFrames, EachStepBecomesTheDownloadRecord) {
  const auto frames = frames_through_channel({
      step<0>(),
      step<1>(),
      step<2>(ipc::TrivyDownloading{1024, 4096}),
      TrivyInstallEvent::heartbeat(),
      step<2>(ipc::TrivyDownloading{2048, std::nullopt}),
      step<3>(),
      step<4>(),
      step<5>(),
      step<6>(ipc::TrivyInstalled{"/data/trivy/trivy", "0.58.1"}),
      TrivyInstallEvent::end(),
  });
  const std::vector<nlohmann::json> expected = {
      progress_frame(0, "resolving", 0, nullptr),
      progress_frame(1, "checksums", 0, nullptr),
      progress_frame(2, "downloading", 1024, 4096),
      {{"seq", 3}, {"type", "heartbeat"}},
      progress_frame(4, "downloading", 2048, nullptr),
      progress_frame(5, "verifying", 0, nullptr),
      progress_frame(6, "extracting", 0, nullptr),
      progress_frame(7, "installing", 0, nullptr),
      progress_frame(8, "complete", 0, nullptr),
      {{"seq", 9}, {"type", "end"}},
  };
  EXPECT_EQ(frames, expected);
  // The record's members stand in their order.
  EXPECT_EQ(json::to_text(ipc::TrivyDownloadProgress{"downloading", 5, std::nullopt}),
            R"({"stage":"downloading","bytes_downloaded":5,"total_bytes":null})");
}

// A failed run ends with one error frame of the other kind whose text is
// the failure's code and message; its details are dropped and nothing
// after it is sent.
TEST(TrivyInstallFrames, AFailureIsTheLastFrameWithItsCodeAndMessage) {
  const auto frames = frames_through_channel({
      step<0>(),
      step<7>(ipc::TrivyFailure{"checksum_mismatch", "checksum mismatch for trivy.tar.gz",
                                                               nlohmann::json{{"expected", "ab"}}}),
      step<3>(),
  });
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[1], (nlohmann::json{{"seq", 1},
                                       {"type", "error"},
                                       {"payload",
                                        {{"code", "other_error"},
                                         {"message", "checksum_mismatch: checksum mismatch for trivy.tar.gz"}}}}));
}

}  // namespace
}  // namespace tidewharf::gui::streaming
