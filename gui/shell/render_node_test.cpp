/*
 * Checks the render node search against temporary folders, so the results do not depend on the
 * machine's own GPU.
 */
#include "gui/shell/render_node.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/paths.hpp"

namespace tidewharf::gui::shell {
namespace {

struct Case {
  const char* what;
  std::vector<std::string> devices;
  bool expected;
};

// "xrenderD128" has the prefix in the wrong place and "render" stops short of it, so neither
// counts.
TEST(RenderNode, FoundOnlyWhenTheFolderHoldsARenderNode) {
  const Case cases[] = {
      {"no devices", {}, false},
      {"a primary node only", {"card0"}, false},
      {"a render node beside its primary node", {"card0", "renderD128"}, true},
      {"look-alike names", {"xrenderD128", "render"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dri;
    // Plain files do for devices, since the search looks only at the name and at read-write
    // access.
    for (const std::string& device : c.devices) std::ofstream(dri / device).put('\0');
    EXPECT_EQ(has_render_node(dri.path()), c.expected);
  }
}

// A node left behind by a device that went away is no GPU, whoever asks.
TEST(RenderNode, ANodeThatCannotBeOpenedIsNoGpu) {
  testing::TempDir dri;
  // The link's target is never created; access() follows the link and fails although the name
  // matches.
  std::filesystem::create_symlink(dri / "gone", dri / "renderD128");
  EXPECT_FALSE(has_render_node(dri.path()));
}

TEST(RenderNode, AMissingFolderIsNoGpu) {
  testing::TempDir dir;
  EXPECT_FALSE(has_render_node(dir.path() / "dri"));
}

}  // namespace
}  // namespace tidewharf::gui::shell
