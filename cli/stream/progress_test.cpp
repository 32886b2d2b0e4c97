#include "cli/stream/progress.hpp"

#include <gtest/gtest.h>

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
