/*
 * Pins down the exact text of DaemonError::report and the order of causes that wrap builds, both
 * for an inner DaemonError and for a system error.
 */
#include "daemon/daemon_error.hpp"

#include <gtest/gtest.h>

#include <system_error>

namespace tidewharf::daemon {
namespace {

TEST(DaemonError, ReportShowsTheCauseChain) {
  struct Case {
    DaemonError error;
    std::string report;
  };
  // The rows cover no cause, a single cause, and several causes with their numbers; the two
  // multi-line causes show the differing indents, seven columns when numbered and four when alone.
  const Case cases[] = {
      {DaemonError("data_dir missing"), "data_dir missing"},
      {DaemonError("failed to wait for ctrl_c", {"Operation not permitted"}),
       "failed to wait for ctrl_c\n\nCaused by:\n    Operation not permitted"},
      {DaemonError("outer", {"middle", "inner\nsecond line"}),
       "outer\n\nCaused by:\n    0: middle\n    1: inner\n       second line"},
      {DaemonError("one", {"two lines\nhere"}), "one\n\nCaused by:\n    two lines\n    here"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.report(), c.report);
}

TEST(DaemonError, WrapPutsTheEarlierChainUnderTheNewMessage) {
  const DaemonError inner("tunnel store unreadable", {"Permission denied"});
  const auto outer = DaemonError::wrap("recover daemon tunnels", inner);
  EXPECT_EQ(outer.message(), "recover daemon tunnels");
  EXPECT_EQ(outer.causes(), (std::vector<std::string>{"tunnel store unreadable", "Permission denied"}));

  const auto system = DaemonError::wrap(
      "failed to create app data dir /x", std::system_error(std::make_error_code(std::errc::permission_denied)));
  // The expected text comes from the error code itself, so the check does not depend on the
  // platform's wording.
  EXPECT_EQ(system.causes(), std::vector<std::string>{std::make_error_code(std::errc::permission_denied).message()});
}

}  // namespace
}  // namespace tidewharf::daemon
