#include "cli/stream/progress.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "cli/commands/helpers.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"
#include "testing/scripted_daemon.hpp"

namespace tidewharf::cli::stream {
namespace {

using std::nullopt;
using Line = std::optional<std::string>;

TEST(StreamProgress, PullAndPushLines) {
  const std::vector<std::pair<ipc::PullImageProgress, Line>> pulls = {
      {{"Downloading", "12MB/34MB", nullopt, "a1b2c3", nullopt}, "a1b2c3 Downloading 12MB/34MB"},
      {{"Pull complete", nullopt, nullopt, "  a1b2c3  ", nullopt}, "a1b2c3 Pull complete"},
      {{nullopt, nullopt, ipc::PullProgressDetail{1, 2}, nullopt, nullopt}, nullopt},
      {{nullopt, nullopt, nullopt, nullopt, "boom"}, nullopt},
      // No-break and ideographic spaces are white space too; inner spaces stay.
      {{"\xC2\xA0" "Extracting  now" "\xE3\x80\x80", "\t\n", nullopt, "", nullopt}, "Extracting  now"},
  };
  for (const auto& [progress, line] : pulls) EXPECT_EQ(render_pull_progress(progress), line);

  const std::vector<std::pair<ipc::PushImageProgress, Line>> pushes = {
      {{"Pushed", "", nullopt}, "Pushed"},
      {{"Pushing", "[==> ] 1MB/2MB", nullopt}, "Pushing [==> ] 1MB/2MB"},
      {{nullopt, nullopt, "denied"}, nullopt},
  };
  for (const auto& [progress, line] : pushes) EXPECT_EQ(render_push_progress(progress), line);
}

TEST(StreamProgress, BuildLines) {
  const std::vector<std::pair<ipc::BuildImageProgress, Line>> builds = {
      {{"\n", "Downloading", nullopt, nullopt}, "Downloading"},
      {{nullopt, nullopt, nullopt, "no such file"}, "no such file"},
      {{"Step 1/2\nStep 2/2\n", "ignored", nullopt, "ignored"}, "Step 1/2\nStep 2/2"},
      {{" ", " ", "", nullopt}, nullopt},
  };
  for (const auto& [progress, line] : builds) EXPECT_EQ(render_build_progress(progress), line);
  EXPECT_EQ(join_progress_parts("a", nullopt, " b "), "a b");
}

TEST(StreamProgress, PullTaskId) {
  using namespace std::chrono;
  const system_clock::time_point at{duration_cast<system_clock::duration>(seconds(1'700'000'000) + nanoseconds(5))};
  EXPECT_EQ(pull_task_id(42, at), "cli-pull-42-" + std::to_string(at.time_since_epoch() / nanoseconds(1)));
  EXPECT_EQ(pull_task_id(42, system_clock::time_point(-seconds(5))), "cli-pull-42-0");
}

}  // namespace
}  // namespace tidewharf::cli::stream

namespace tidewharf::cli::stream {
namespace {

// The compose pull operation against the scripted stand-in: its command
// comes with the compose commands, its frame step is here.
TEST(StreamProgress, ComposePullLinesGoToTheirStreams) {
  tidewharf::testing::TempDir data("tw-compose-pull");
  tidewharf::testing::ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
  tidewharf::testing::ScopedEnv host("TIDEWHARF_HOST", std::nullopt);
  tidewharf::testing::ScriptedDaemon daemon(data.path() / "app.tidewharf");
  using D = tidewharf::testing::ScriptedDaemon;
  const auto line = [](int seq, const std::string& text, const std::string& stream) {
    return D::frame(seq, "data",
                    nlohmann::json{{"line", text}, {"stream", stream}, {"service", "web"}}.dump());
  };
  D::Script script;
  for (auto chunk : {line(1, "  Pulling web  ", "stdout"), line(2, " \t", "stdout"), line(3, "warn: slow", "stderr"),
                     D::frame(4, "end")}) {
    script.steps.push_back({chunk});
  }
  daemon.play(script);
  daemon.play(script);

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  commands::run_async_command(compose_pull_with_progress({}, std::nullopt, false));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Pulling web\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "warn: slow\n");

  // JSON output: every frame re-encoded, on standard output.
  ::testing::internal::CaptureStdout();
  commands::run_async_command(compose_pull_with_progress({}, std::nullopt, true));
  const auto out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
  EXPECT_NE(out.find(R"("payload":{"line":"warn: slow","stream":"stderr","service":"web"})"), std::string::npos)
      << out;
  EXPECT_EQ(daemon.posts().front().target, "/v1/compose/pull:stream");
}

}  // namespace
}  // namespace tidewharf::cli::stream
