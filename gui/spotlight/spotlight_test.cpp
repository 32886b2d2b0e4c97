/*
 * Drives the palette against a recording shell and compares three things: the command's answer,
 * the events sent and the ordered list of window operations. The navigate, update and drag tests
 * go through the command handler, so argument errors are covered too, while the toggle is called
 * directly or by a simulated key press. Most checks are tables of cases; the navigate, toggle and
 * drag tables build a fresh shell for each case, but the shortcut update's steps share one shell
 * and build on each other.
 */
#include "gui/spotlight/spotlight.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "gui/commands/invocation_test_support.hpp"
#include "gui/commands/invoke_handler.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui::spotlight {
namespace {

using shell::ShortcutState;
using testing::RecordingAppHandle;

// The palette's commands through the command handler, over the recording
// shell.
class SpotlightTest : public ::testing::Test {
 protected:
  boost::asio::io_context io;
  std::shared_ptr<RecordingAppHandle> app = std::make_shared<RecordingAppHandle>(std::nullopt, std::nullopt);
  // Declared after io and app because its initialiser reads both, and members are initialised in
  // declaration order.
  commands::CommandContext ctx{io.get_executor(), state::new_app_state(), app};

  // The call's one answer: (resolved, JSON text).
  std::pair<bool, std::string> call(std::string name, nlohmann::json args) {
    // Moves the invocation into the handler but keeps c, whose answer object is read after the
    // loop has run.
    commands::test_support::Call c(std::move(name), std::move(args));
    EXPECT_TRUE(commands::invoke_handler(ctx, std::move(c.invocation)));
    // An io_context that has run out of work stays stopped, so without the restart a second call
    // in the same test would run nothing.
    io.restart();
    io.run();
    EXPECT_EQ(c.answer->count(), 1U);
    if (!c.answer->resolved.empty()) return {true, c.answer->resolved.front()};
    return {false, c.answer->rejected.front()};
  }

  // Flattens each event to "window event payload", with * where no window was named, so that one
  // string comparison covers target, name and JSON payload.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : app->events()) out.push_back(e.window.value_or("*") + " " + e.event + " " + e.payload);
    return out;
  }
};

const std::pair<bool, std::string> kNull{true, "null"};

TEST_F(SpotlightTest, NavigateSendsTheRouteToMainThenHidesThePaletteAndBringsMainUp) {
  struct Case {
    const char* name;
    nlohmann::json args;
    // The first two say which windows exist; the last two make every window operation, or the
    // sending of events, fail.
    bool main, palette, windows_fail, emits_fail;
    std::pair<bool, std::string> answer;
    // The expected events and window operations, in order. Both are empty when the send fails,
    // which shows that no window is touched before the route has gone out.
    std::vector<std::string> events, ops;
  };
  const std::vector<Case> cases = {
      {"both windows", {{"route", "/containers?id=c1"}}, true, true, false, false, kNull,
       {R"(main spotlight:navigate "/containers?id=c1")"}, {"spotlight:hide", "main:show", "main:set_focus"}},
      {"empty route", {{"route", ""}}, true, true, false, false, kNull,
       {R"(main spotlight:navigate "")"}, {"spotlight:hide", "main:show", "main:set_focus"}},
      {"no main window", {{"route", "/images"}}, false, true, false, false, kNull,
       {R"(main spotlight:navigate "/images")"}, {"spotlight:hide"}},
      {"no palette", {{"route", "/images"}}, true, false, false, false, kNull,
       {R"(main spotlight:navigate "/images")"}, {"main:show", "main:set_focus"}},
      // Each failure is skipped: focus is still given after a failed show.
      {"windows failing", {{"route", "/x"}}, true, true, true, false, kNull,
       {R"(main spotlight:navigate "/x")"}, {"spotlight:hide", "main:show", "main:set_focus"}},
      {"send fails", {{"route", "/x"}}, true, true, false, true,
       {false, R"({"type":"ShellError","message":"the event spotlight:navigate could not be sent"})"}, {}, {}},
      {"no route", nlohmann::json::object(), true, true, false, false,
       {false, R"("command navigate_main_window missing required key route")"}, {}, {}},
      {"route not text", {{"route", 3}}, true, true, false, false,
       {false, "\"invalid args `route` for command `navigate_main_window`: invalid type: integer `3`, expected a string\""},
       {}, {}},
  };
  for (const Case& c : cases) {
    app = std::make_shared<RecordingAppHandle>(std::nullopt, std::nullopt);
    // The context holds its own pointer to the shell, so it must be given the new one; otherwise
    // the command would act on the previous case's shell and its records.
    ctx.app = app;
    // The main window starts hidden and the palette visible, the state in which a choice is made.
    if (c.main) app->add_window("main", false)->fail_all(c.windows_fail);
    if (c.palette) app->add_window("spotlight", true)->fail_all(c.windows_fail);
    app->fail_emits(c.emits_fail);
    EXPECT_EQ(call("navigate_main_window", c.args), c.answer) << c.name;
    EXPECT_EQ(events(), c.events) << c.name;
    // A minimised main window is shown and focused, never restored.
    EXPECT_EQ(app->window_operations(), c.ops) << c.name;
  }
}

TEST_F(SpotlightTest, TheShortcutTogglesByVisibilityAndIgnoresReleases) {
  struct Case {
    const char* name;
    bool palette, visible, failing;
    std::vector<ShortcutState> presses;
    std::vector<std::string> ops;
    // Read only when the case has a palette; the last case's false is just a filler.
    bool visible_after;
  };
  const auto down = ShortcutState::pressed;
  const auto up = ShortcutState::released;
  const std::vector<Case> cases = {
      {"hidden: shown and focused", true, false, false, {down, up}, {"spotlight:is_visible", "spotlight:show", "spotlight:set_focus"}, true},
      {"visible: hidden", true, true, false, {down}, {"spotlight:is_visible", "spotlight:hide"}, false},
      {"releases only", true, true, false, {up, up}, {}, true},
      {"two quick presses", true, false, false, {down, down},
       {"spotlight:is_visible", "spotlight:show", "spotlight:set_focus", "spotlight:is_visible", "spotlight:hide"}, false},
      // Unknown visibility counts as hidden; each failure is skipped.
      {"every operation failing", true, true, true, {down}, {"spotlight:is_visible", "spotlight:show", "spotlight:set_focus"}, true},
      {"no palette", false, false, false, {down}, {}, false},
  };
  for (const Case& c : cases) {
    // A shell local to the case, passed straight to the toggle; the fixture's app and context play
    // no part here.
    RecordingAppHandle shell(std::nullopt, std::nullopt);
    std::shared_ptr<testing::RecordingWindow> palette;
    if (c.palette) {
      palette = shell.add_window("spotlight", c.visible);
      palette->fail_all(c.failing);
    }
    // The presses act on one window in turn, so each sees what the last one left: from hidden, the
    // first of two presses shows the palette, and the second finds it visible and hides it.
    for (ShortcutState s : c.presses) toggle_spotlight_window(shell, s);
    EXPECT_EQ(shell.window_operations(), c.ops) << c.name;
    // In the failing case the palette starts visible and stays so: the show is recorded as tried
    // but changes nothing.
    if (palette) EXPECT_EQ(palette->visible(), c.visible_after) << c.name;
  }
}

TEST_F(SpotlightTest, UpdatingTheShortcutRegistersTheNewKeysBeforeReleasingTheOld) {
  auto palette = app->add_window("spotlight", false);
  // Marks the keys as held by another program, so the later step that asks for Alt+K is refused.
  app->shortcuts().take("<Alt>k");
  EXPECT_EQ(register_spotlight_shortcut(*app, "Ctrl+;"), "<Control>semicolon");
  struct Step {
    const char* name;
    nlohmann::json args;
    std::pair<bool, std::string> answer;
    // The X11 form expected in force after the step. The first three steps fail and must leave the
    // starting shortcut; the last two ask again for keys already held and must succeed.
    std::string registered;
  };
  const std::vector<Step> steps = {
      {"does not parse", {{"shortcut", "Ctrl+Nope"}},
       {false, R"({"type":"Error","message":"unknown key \"Nope\" in shortcut \"Ctrl+Nope\""})"}, "<Control>semicolon"},
      {"held by another program", {{"shortcut", "Alt+K"}},
       {false, R"({"type":"Error","message":"the keys \"<Alt>k\" are held by another program"})"}, "<Control>semicolon"},
      {"no text", nlohmann::json::object(), {false, R"("command update_global_shortcut missing required key shortcut")"},
       "<Control>semicolon"},
      {"new keys", {{"shortcut", "Ctrl+Shift+P"}}, kNull, "<Control><Shift>p"},
      {"the same text again", {{"shortcut", "Ctrl+Shift+P"}}, kNull, "<Control><Shift>p"},
      {"same keys written otherwise", {{"shortcut", "shift+control+p"}}, kNull, "<Control><Shift>p"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(call("update_global_shortcut", s.args), s.answer) << s.name;
    // Comparing the whole set proves the release as well as the registration: after Ctrl+Shift+P
    // it holds only <Control><Shift>p, with <Control>semicolon gone.
    EXPECT_EQ(app->shortcuts().registered(), std::set<std::string>{s.registered}) << s.name;
    EXPECT_EQ(registered_spotlight_shortcut(), s.registered) << s.name;
    // Whatever is registered still toggles the palette.
    const bool before = palette->visible();
    // Compared with the visibility just before, since each step's press flips the palette and the
    // starting side differs from step to step.
    app->press_shortcut();
    EXPECT_NE(palette->visible(), before) << s.name;
  }
}

TEST_F(SpotlightTest, KeysHeldAtStartLeaveNoShortcutUntilAnUpdateGetsOne) {
  auto palette = app->add_window("spotlight", false);
  app->shortcuts().take("<Control>semicolon");
  // The text does not parse, so the fallback keys are tried, and those were taken above: both
  // choices fail and the error comes out.
  EXPECT_THROW(register_spotlight_shortcut(*app, "not a shortcut"), shortcut::ShortcutError);
  EXPECT_TRUE(app->shortcuts().registered().empty());
  // This query takes no shell, so its answer outlives a test's fixture; a failed registration must
  // leave it empty even if an earlier test registered keys.
  EXPECT_EQ(registered_spotlight_shortcut(), "");
  // An update must also work with no old shortcut to release.
  EXPECT_EQ(call("update_global_shortcut", {{"shortcut", "Alt+Space"}}), kNull);
  EXPECT_EQ(app->shortcuts().registered(), std::set<std::string>{"<Alt>space"});
  app->press_shortcut();
  EXPECT_TRUE(palette->visible());
}

TEST_F(SpotlightTest, DragStartsOnThePaletteWhateverThePointerPosition) {
  struct Case {
    const char* name;
    nlohmann::json args;
    bool palette, failing;
    std::pair<bool, std::string> answer;
    std::vector<std::string> ops;
  };
  // Whole, negative and fractional numbers all pass as coordinates, while the text "1" is refused
  // and not converted.
  const std::vector<Case> cases = {
      {"fractions and negatives", {{"x", 10.5}, {"y", -3}}, true, false, kNull, {"spotlight:start_dragging"}},
      {"drag refused", {{"x", 1}, {"y", 2}}, true, true, kNull, {"spotlight:start_dragging"}},
      {"no palette", {{"x", 1}, {"y", 2}}, false, false, kNull, {}},
      {"no y", {{"x", 1}}, true, false, {false, R"("command start_spotlight_drag missing required key y")"}, {}},
      {"x not a number", {{"x", "1"}, {"y", 2}}, true, false,
       {false, "\"invalid args `x` for command `start_spotlight_drag`: invalid type: string \\\"1\\\", expected f64\""},
       {}},
  };
  for (const Case& c : cases) {
    app = std::make_shared<RecordingAppHandle>(std::nullopt, std::nullopt);
    ctx.app = app;
    if (c.palette) app->add_window("spotlight", true)->fail_all(c.failing);
    EXPECT_EQ(call("start_spotlight_drag", c.args), c.answer) << c.name;
    // A refused call leaves this list empty, so the arguments are checked before the drag starts.
    EXPECT_EQ(app->window_operations(), c.ops) << c.name;
  }
}

}  // namespace
}  // namespace tidewharf::gui::spotlight
