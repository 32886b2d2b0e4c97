// The tray icon over the recording shell: what init_tray makes, what the
// icon and each menu item do, and the update_tray_menu command's answers.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gui/commands/command_call_test_support.hpp"
#include "gui/tray/tray.hpp"
#include "gui/tray/tray_icon.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui::tray {
namespace {

using commands::test_support::CommandRuntime;
using testing::RecordingAppHandle;

// Runs init_tray on the test runtime's recording shell, then plays the user by calling the
// handlers stored in the tray's spec.
class TrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_tray(runtime_.ctx.app, runtime_.ctx.executor);
    tray_ = app().tray(kTrayId);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use tray_
    // unchecked.
    ASSERT_NE(tray_, nullptr);
    // The windows may come after the tray because its handlers look them up by name when an event
    // arrives.
    main_ = app().add_window("main", true);
    spotlight_ = app().add_window("spotlight", false);
  }
  // The cast is unchecked and relies on CommandRuntime having put a RecordingAppHandle in its
  // context.
  RecordingAppHandle& app() { return static_cast<RecordingAppHandle&>(*runtime_.ctx.app); }
  void choose(const std::string& id) { tray_->spec().on_menu_event(id); }

  CommandRuntime runtime_;
  std::shared_ptr<testing::RecordingTray> tray_;
  std::shared_ptr<testing::RecordingWindow> main_;
  std::shared_ptr<testing::RecordingWindow> spotlight_;
};

TEST_F(TrayIconTest, StartsWithThePictureTooltipAndTwoItems) {
  const shell::TraySpec& spec = tray_->spec();
  EXPECT_EQ(spec.tooltip, "Tidewharf");
  EXPECT_TRUE(spec.icon_is_template);
  EXPECT_GT(spec.icon.width, 0u);
  // Four bytes for each pixel: red, green, blue and alpha.
  EXPECT_EQ(spec.icon.rgba.size(), std::size_t{spec.icon.width} * spec.icon.height * 4);
  EXPECT_EQ(tray_->menu()->lines(),
            (std::vector<std::string>{"show_hide|Show/Hide Window|1", "quit|Quit Tidewharf|1"}));
  // These bytes lack the PNG signature, so decoding stops at the header.
  EXPECT_THROW(decode_tray_icon("GIF89a"), shell::ShellError);
}

TEST_F(TrayIconTest, MenuItemsAndTheLeftClick) {
  // One action with the main window's state before and after it. The operations are the full list
  // the action may cause, so an empty list means no window was touched.
  struct Case {
    const char* id;  // none: the icon's left click
    bool main_visible;
    std::vector<std::string> operations;
    bool main_visible_after;
  };
  const std::vector<Case> cases = {
      {"show_hide", true, {"main:is_visible", "main:hide"}, false},
      {"show_hide", false, {"main:is_visible", "main:show", "main:set_focus"}, true},
      {"spotlight", true, {"spotlight:show", "spotlight:set_focus"}, true},
      {nullptr, true, {"main:show", "main:set_focus"}, true},
      {nullptr, false, {"main:show", "main:set_focus"}, true},
      {"status_connection", true, {}, true},
      {"status_containers", false, {}, false},
      {"unknown", true, {}, true},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    const std::string what = c.id ? c.id : "left click";
    main_->fail_all(false);
    if (c.main_visible) main_->show(); else main_->hide();
    // Taken after the window has been put in its starting state, so that only what the action
    // itself records is compared.
    seen = app().window_operations().size();
    if (c.id) choose(c.id); else tray_->spec().on_left_click();
    const auto all = app().window_operations();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), c.operations)
        << what;
    EXPECT_EQ(main_->visible(), c.main_visible_after) << what;
  }
  // The palette is shown again, not toggled, when it is up already.
  EXPECT_TRUE(spotlight_->visible());
  choose("spotlight");
  EXPECT_TRUE(spotlight_->visible());
  // None of the cases above may ask to exit; only "quit" does, once and with code 0.
  EXPECT_TRUE(app().exit_codes().empty());
  choose("quit");
  EXPECT_EQ(app().exit_codes(), std::vector<int>{0});
}

TEST_F(TrayIconTest, AFailingOrMissingMainWindowIsLeftAlone) {
  // Shell failures must not escape the handlers, which have no try block of their own around the
  // window calls.
  main_->fail_all(true);
  EXPECT_NO_THROW(choose("show_hide"));
  EXPECT_NO_THROW(tray_->spec().on_left_click());
  app().remove_window("main");
  app().remove_window("spotlight");
  // With both windows gone the lookups return null, so the count of operations must not move.
  const std::size_t before = app().window_operations().size();
  choose("show_hide");
  choose("spotlight");
  tray_->spec().on_left_click();
  EXPECT_EQ(app().window_operations().size(), before);
}

TEST_F(TrayIconTest, SettingsBringsTheMainWindowAndNavigatesLater) {
  // Hidden first, so that its being visible at the end is the work of "settings".
  main_->hide();
  // Read before the choice, so the measured time covers the whole wait and cannot come out shorter
  // than it.
  const auto chosen = std::chrono::steady_clock::now();
  choose("settings");
  std::vector<testing::RecordedEvent> events;
  // The event comes from a task on the runtime, so the test polls for it: up to 500 rounds of 10
  // ms, about five seconds, ending at the first event.
  for (int i = 0; i < 500 && events.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    events = app().events();
  }
  const auto waited = std::chrono::steady_clock::now() - chosen;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].window, std::optional<std::string>("main"));
  EXPECT_EQ(events[0].event, "tray:navigate");
  // The payload is JSON text, so the quotes belong to it.
  EXPECT_EQ(events[0].payload, "\"/settings\"");
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  EXPECT_TRUE(main_->visible());
  const auto ops = app().window_operations();
  // Only the last two operations count, as the earlier hide is recorded too.
  EXPECT_EQ(std::vector<std::string>(ops.end() - 2, ops.end()),
            (std::vector<std::string>{"main:show", "main:set_focus"}));
}

// A complete record in the front-end's camelCase keys; tests spoil one key at a time to provoke a
// refusal.
nlohmann::json tray_record(const std::string& language) {
  return {{"containers", nlohmann::json::array()}, {"runningCount", 3}, {"totalCount", 5},
          {"cpuUsage", "1%"}, {"memoryUsage", "2 MB"}, {"hosts", nlohmann::json::array()},
          {"activeHostId", "h1"}, {"activeHostName", "docker-01"}, {"language", language},
          {"connected", true}, {"trayStyle", "default"}};
}

TEST_F(TrayIconTest, TheCommandAnswersNullOrTheRefusals) {
  nlohmann::json negative = tray_record("en");
  negative["runningCount"] = -1;
  nlohmann::json no_style = tray_record("en");
  no_style.erase("trayStyle");
  // The answers are JSON texts compared whole, quotes included: no data at all, a value out of
  // range, and a missing field.
  const std::vector<std::pair<nlohmann::json, std::string>> refusals = {
      {nlohmann::json::object(), "\"command update_tray_menu missing required key data\""},
      {{{"data", negative}},
       "\"invalid args `data` for command `update_tray_menu`: invalid value: integer `-1`, expected u32\""},
      {{{"data", no_style}}, "\"invalid args `data` for command `update_tray_menu`: missing field `trayStyle`\""},
  };
  for (const auto& [args, refusal] : refusals) {
    const auto answer = runtime_.call("update_tray_menu", args);
    EXPECT_FALSE(answer.resolved) << args;
    EXPECT_EQ(answer.text, refusal) << args;
  }
  // Refused records leave the first menu.
  EXPECT_EQ(tray_->menu()->lines().size(), 2u);

  auto answer = runtime_.call("update_tray_menu", {{"data", tray_record("en")}});
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.text, "null");
  EXPECT_EQ(tray_->menus_set(), 1);
  // Index 2 is the first status line, after "show_hide" and a separator.
  EXPECT_EQ(tray_->menu()->lines()[2], "status_connection|docker-01|0");

  tray_->fail_set_menu(true);
  // The language differs from the record before, so the menu is built again and the tray gets its
  // chance to refuse. The shell's message comes back in an object with the error's type, not as a
  // bare string.
  answer = runtime_.call("update_tray_menu", {{"data", tray_record("zh")}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(nlohmann::json::parse(answer.text),
            (nlohmann::json{{"type", "ShellError"}, {"message", "the tray refused its menu"}}));
}

}  // namespace
}  // namespace tidewharf::gui::tray
