#include "platform/descriptor_limit.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/child_process.hpp"
#include "platform/process.hpp"
#include "testing/async.hpp"
#include "testing/descriptor_limits.hpp"
#include "testing/paths.hpp"

namespace tidewharf::platform {
namespace {

struct LimitCase {
  const char* name;
  bool start_at_hard;  // else at a soft limit below the hard one
  bool raise;
  bool restore;  // puts the limit back after the raise, as a restart does
};

// What one program sees, on one line: its own soft limit, the limit it
// remembers, and the soft and hard limits of a child started each way.
std::string limits_seen(const LimitCase& c, rlim_t low) {
  struct rlimit start {};
  ::getrlimit(RLIMIT_NOFILE, &start);
  start.rlim_cur = c.start_at_hard ? start.rlim_max : low;
  if (::setrlimit(RLIMIT_NOFILE, &start) != 0) return "cannot set the start limit";
  if (c.raise) raise_descriptor_limit();
  if (c.restore) restore_descriptor_limit();
  const auto inherited = inherited_descriptor_limit();
  const auto captured =
      testing::run_async(run_captured({.program = "cat", .args = {"/proc/self/limits"}}));
  testing::TempDir dir;
  const pid_t detached =
      spawn_detached({.argv = {"cat", "/proc/self/limits"}, .output_file = dir / "limits"});
  while (!reap_child(detached)) ::usleep(10000);
  const auto child = testing::descriptor_limits(captured.out);
  const auto detached_child = testing::descriptor_limits(testing::read_file(dir / "limits"));
  return "own " + std::to_string(descriptor_limit()) + " inherited " +
         (inherited ? std::to_string(*inherited) : "none") + " captured " + child + " detached " +
         detached_child;
}

// Each case runs in a program of its own (the death test's fresh start of
// this binary): what a raise remembers lasts for the program's life.
TEST(DescriptorLimitDeathTest, ChildrenGetTheLimitTheProgramStartedWith) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct rlimit now {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  ASSERT_GT(now.rlim_max, 256u) << "the hard limit leaves no room below it";
  const rlim_t low = std::min<rlim_t>(1024, now.rlim_max / 2);
  const std::string hard = std::to_string(now.rlim_max);
  const std::string lowered = std::to_string(low);
  const LimitCase cases[] = {
      {"raised", false, true, false},
      {"started at the hard limit", true, true, false},
      {"never raised", false, false, false},
      {"raised, then restored", false, true, true},
  };
  const std::string expected[] = {
      "own " + hard + " inherited " + lowered + " captured " + lowered + ":" + hard + " detached " +
          lowered + ":" + hard,
      "own " + hard + " inherited none captured " + hard + ":" + hard + " detached " + hard + ":" +
          hard,
      "own " + lowered + " inherited none captured " + lowered + ":" + hard + " detached " +
          lowered + ":" + hard,
      "own " + lowered + " inherited " + lowered + " captured " + lowered + ":" + hard +
          " detached " + lowered + ":" + hard,
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EXIT(
        {
          std::fprintf(stderr, "[%s]\n", limits_seen(cases[i], low).c_str());
          std::fflush(stderr);
          ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[" + expected[i] + "\\]");
  }
}

}  // namespace
}  // namespace tidewharf::platform
