/*
 * Feeds sample outputs to parse_version_triple and checks the JSON form of the resulting status.
 */
#include "gui/state/compose_toolchain.hpp"

#include <gtest/gtest.h>

namespace tidewharf::gui::state {
namespace {

ComposeToolchainStatus available(std::string v) { return {ComposeAvailable{std::move(v)}}; }
const ComposeToolchainStatus kPluginMissing{ComposePluginMissing{}};

// The rows cover both ways of finding a version, the full phrase after a banner line and the bare
// short form, then the refusals. The last row repeats the first output with a failed run, so only
// the flag makes the difference.
TEST(ComposeToolchain, VersionTriples) {
  struct Case {
    bool success;
    std::string output;
    ComposeToolchainStatus status;
  } cases[] = {
      {true, "2.24.5\n", available("2.24.5")},
      {true, "v2.29.1-desktop.1\r\n", available("2.29.1-desktop.1")},
      {true, "Docker Compose version v2.20.3\n", available("2.20.3")},
      {true, "banner\nDocker  Compose version 2.5.0.rc1 (extra)", available("2.5.0.rc1")},
      {true, "  vv3.1\n", available("3.1")},
      {true, "1.29.2\n", kPluginMissing},
      {true, "x.1\n", kPluginMissing},
      {true, "garbage\n", kPluginMissing},
      {true, "", kPluginMissing},
      {true, "10a.2\n", available("10a.2")},
      {false, "2.24.5\n", kPluginMissing},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version_triple(c.success, c.output), c.status) << c.output;
}

// The tag comes ahead of the payload's own fields; a status without fields is written as the tag
// alone.
TEST(ComposeToolchain, StatusJsonHasTheKindFirst) {
  EXPECT_EQ(json::to_text(available("2.24.5")), R"({"kind":"available","version":"2.24.5"})");
  EXPECT_EQ(json::to_text(ComposeToolchainStatus{ComposeCliMissing{}}), R"({"kind":"cliMissing"})");
}

}  // namespace
}  // namespace tidewharf::gui::state
