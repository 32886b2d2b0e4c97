/*
 * Drives apply_update, apply_detach and to_physical against FakeOverlayWindows, which logs window
 * work as text and numbers the overlays it creates from 101. Results are compared in three places:
 * that log, the packed generation property and the overlay handle on the parent. Failures are
 * injected by naming a step in the fake's fail set, and the warnings they cause are read back by
 * OverlayWarnings, which hooks a text sink into the logger that overlay.cpp writes to.
 */
#include "gui/snap_overlay/overlay.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <string>
#include <vector>

#include "gui/snap_overlay/fake_overlay_windows_test_support.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::snap_overlay {
namespace {

using test_support::FakeOverlayWindows;

constexpr NativeWindow kParent = FakeOverlayWindows::kParent;
constexpr SnapOverlayBounds kButton{100, 0, 46, 32};

// The warnings of the overlay's log target while it lives.
class OverlayWarnings {
 public:
  OverlayWarnings() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    sink_->set_pattern("%l %v");
    // The sink goes to the end of the shared logger's list and the destructor takes off the last
    // one, so a sink added later must be gone before this object ends.
    log_->sinks().push_back(sink_);
  }
  ~OverlayWarnings() { log_->sinks().pop_back(); }
  std::string take() {
    log_->flush();
    // Moving a new stream into out_ empties it in place; the sink keeps writing to the same object
    // through its reference.
    return std::exchange(out_, std::ostringstream()).str();
  }

 private:
  // Declared before sink_, which is built from a reference to it.
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> log_ = platform::module_logger("tidewharf_lib::window::snap_layout");
};

TEST(SnapOverlay, GenerationsDecideWhichRequestsCount) {
  struct Step {
    const char* name;
    bool detach;
    std::uint32_t generation;
    bool retire;
    SnapOverlayBounds bounds;
    std::vector<std::string> log;
    // The packed value: 4 is generation 2 live (2 * 2 + 0), 5 the same one retired, 15 generation
    // 7 retired.
    std::uintptr_t property;
    NativeWindow overlay;
  };
  const SnapOverlayBounds moved{140, 0, 46, 32};
  // One set of windows runs through all the steps, so a row depends on the state left by the rows
  // before it. In the last row generation 9 is newer than 7, but without retire the stored 15
  // stays.
  const std::vector<Step> steps = {
      {"first update", false, 1, false, kButton, {"create #101 100,0 46x32", "show #101 100,0 46x32"}, 2, 101},
      {"same generation moves it", false, 1, false, moved, {"place #101 140,0 46x32"}, 2, 101},
      {"higher generation replaces it", false, 2, false, kButton,
       {"destroy #101", "create #102 100,0 46x32", "show #102 100,0 46x32"}, 4, 102},
      {"late update of the older one", false, 1, false, moved, {}, 4, 102},
      {"detach of the older one", true, 1, true, {}, {}, 4, 102},
      {"detach without retiring", true, 2, false, {}, {"destroy #102"}, 4, 0},
      {"same generation brings it back", false, 2, false, kButton,
       {"create #103 100,0 46x32", "show #103 100,0 46x32"}, 4, 103},
      {"retiring detach", true, 2, true, {}, {"destroy #103"}, 5, 0},
      {"retired generation stays retired", false, 2, false, kButton, {}, 5, 0},
      {"retiring again changes nothing", true, 2, true, {}, {}, 5, 0},
      {"only a higher one comes back", false, 3, false, kButton,
       {"create #104 100,0 46x32", "show #104 100,0 46x32"}, 6, 104},
      {"detach of a newer generation, retiring", true, 7, true, {}, {"destroy #104"}, 15, 0},
      {"detach of a newer generation, not retiring", true, 9, false, {}, {}, 15, 0},
  };
  FakeOverlayWindows windows;
  std::vector<bool> hovers;
  for (const Step& s : steps) {
    if (s.detach) {
      apply_detach(windows, kParent, s.generation, s.retire);
    } else {
      apply_update(windows, kParent, s.generation, s.bounds, [&hovers](bool h) { hovers.push_back(h); });
    }
    EXPECT_EQ(windows.take_log(), s.log) << s.name;
    EXPECT_EQ(windows.generation(), s.property) << s.name;
    EXPECT_EQ(windows.overlay(), s.overlay) << s.name;
  }
  // No overlay was hovered when it was moved or destroyed, so none had a leaving to report.
  EXPECT_TRUE(hovers.empty());
}

TEST(SnapOverlay, AMovedOverlayKeepsItsHoverAndAReplacedOneReportsLeaving) {
  FakeOverlayWindows windows;
  std::vector<bool> hovers;
  const auto report = [&hovers](bool h) { hovers.push_back(h); };
  apply_update(windows, kParent, 1, kButton, report);
  // Sets the flag by hand, as if the pointer were inside #101.
  windows.records.at(101)->hovered = true;
  apply_update(windows, kParent, 1, {10, 0, 46, 32}, report);
  EXPECT_TRUE(windows.records.at(101)->hovered);
  EXPECT_TRUE(hovers.empty());
  apply_update(windows, kParent, 2, kButton, report);
  // overlay.cpp only hands the callback on and does not call it; the single false arrives as #101
  // is destroyed with its flag still set.
  EXPECT_EQ(hovers, std::vector<bool>{false});
  EXPECT_FALSE(windows.records.at(102)->hovered);
}

TEST(SnapOverlay, BoundsAreScaledToTheWindowsPixelsAndNeverVanish) {
  struct Case {
    std::uint32_t dpi;
    SnapOverlayBounds bounds;
    PhysicalRect rect;
  };
  // Pixels are bounds * dpi / 96 with halves rounded away from zero: at 144, 11 gives 16.5 and so
  // 17, -11 gives -17, and -3 gives -4.5 and so -5. A width or height that would come out below 1
  // is raised to 1, and values past the signed 32-bit range stop at its ends, as 2147483647
  // doubled does.
  const std::vector<Case> cases = {
      {96, {100, 0, 46, 32}, {100, 0, 46, 32}},
      {144, {11, -11, 46, 32}, {17, -17, 69, 48}},
      {144, {-3, 1, 1, 1}, {-5, 2, 2, 2}},
      {120, {10, 10, 10, 10}, {13, 13, 13, 13}},
      {96, {0, 0, 0, -4}, {0, 0, 1, 1}},
      {192, {2147483647, -2147483647 - 1, 5, 5}, {2147483647, -2147483647 - 1, 10, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_physical(c.bounds, c.dpi), c.rect) << c.dpi << " " << FakeOverlayWindows::text(c.rect);
  }
  FakeOverlayWindows windows;
  windows.dots_per_inch = 144;
  // The same scaling reached through apply_update with the window's own dpi: the zero width
  // becomes 1 and the height 32 * 1.5 = 48.
  apply_update(windows, kParent, 1, {-3, 0, 0, 32}, [](bool) {});
  EXPECT_EQ(windows.take_log(), (std::vector<std::string>{"create #101 -5,0 1x48", "show #101 -5,0 1x48"}));
}

TEST(SnapOverlay, FailedWindowWorkIsAWarningAndLeavesNoHalfMadeOverlay) {
  struct Case {
    const char* fail;
    bool detach;
    std::string warning;
    std::vector<std::string> log;
    // It is 4 when creation fails, because generation 2 is recorded before its overlay is made; a
    // repeat of the same update can then try again.
    std::uintptr_t property;
    NativeWindow overlay;
  };
  // Each case starts from a generation-1 overlay #101 over the button.
  const std::vector<Case> cases = {
      {"set generation", false, "failed to activate the Windows snap overlay generation", {}, 2, 101},
      {"create", false, "failed to create the Windows snap overlay", {"destroy #101"}, 4, 0},
      {"subclass", false, "failed to subclass the Windows snap overlay",
       {"destroy #101", "create #102 100,0 46x32", "destroy #102"}, 4, 0},
      {"set overlay", false, "failed to attach the Windows snap overlay",
       {"destroy #101", "create #102 100,0 46x32", "destroy #102"}, 4, 0},
      {"show", false, "failed to show the Windows snap overlay",
       {"destroy #101", "create #102 100,0 46x32", "destroy #102"}, 4, 0},
      // The retirement could not be written; the overlay goes all the same.
      {"set generation", true, "failed to retire the Windows snap overlay generation", {"destroy #101"}, 2, 0},
  };
  for (const Case& c : cases) {
    FakeOverlayWindows windows;
    apply_update(windows, kParent, 1, kButton, [](bool) {});
    // Empties the log of the create and show that set up #101, so only the failing request is
    // compared.
    windows.take_log();
    OverlayWarnings warnings;
    // Set after the first update, which has to succeed.
    windows.fail.insert(c.fail);
    if (c.detach) {
      // Retiring 2 over a stored 1 needs a write of the generation property, which is the step
      // that fails here.
      apply_detach(windows, kParent, 2, true);
    } else {
      apply_update(windows, kParent, 2, kButton, [](bool) {});
    }
    EXPECT_EQ(warnings.take(), "warning " + c.warning + "\n") << c.fail;
    EXPECT_EQ(windows.take_log(), c.log) << c.fail;
    EXPECT_EQ(windows.generation(), c.property) << c.fail;
    EXPECT_EQ(windows.overlay(), c.overlay) << c.fail;
  }
  // A failed move is treated differently from a failed show: apply_update only warns and destroys
  // nothing, so #101 is still the parent's overlay afterwards.
  FakeOverlayWindows windows;
  apply_update(windows, kParent, 1, kButton, [](bool) {});
  windows.fail.insert("place");
  OverlayWarnings warnings;
  apply_update(windows, kParent, 1, {0, 0, 46, 32}, [](bool) {});
  EXPECT_EQ(warnings.take(), "warning failed to reposition the Windows snap overlay\n");
  EXPECT_EQ(windows.overlay(), 101U);
}

TEST(SnapOverlay, AParentThatIsGoneOrAStaleOverlayHandleIsHandled) {
  FakeOverlayWindows windows;
  // Both calls return before reading or writing a property of a parent that does not exist, hence
  // generation 0 below.
  windows.alive.erase(kParent);
  apply_update(windows, kParent, 1, kButton, [](bool) {});
  apply_detach(windows, kParent, 1, true);
  EXPECT_TRUE(windows.take_log().empty());
  EXPECT_EQ(windows.generation(), 0U);

  // An overlay handle whose window has gone is dropped and a new one made.
  windows.alive.insert(kParent);
  // 2 is generation 1, live, so the update takes the same-generation path; 77 names no window in
  // the fake, and the log shows no attempt to destroy it.
  windows.props[kParent][std::u16string(kGenerationProperty)] = 2;
  windows.props[kParent][std::u16string(kOverlayProperty)] = 77;
  apply_update(windows, kParent, 1, kButton, [](bool) {});
  EXPECT_EQ(windows.take_log(), (std::vector<std::string>{"create #101 100,0 46x32", "show #101 100,0 46x32"}));
  EXPECT_EQ(windows.overlay(), 101U);
}

}  // namespace
}  // namespace tidewharf::gui::snap_overlay
