/*
 * Drives the plug-in commands by module and command name through PluginHome and compares answers
 * or refusal messages. The cases cover names that are not served, process exit codes, the opener's
 * refusals and a table of small commands with fixed answers.
 */
#include "gui/plugins/dispatch.hpp"

#include <gtest/gtest.h>

#include "gui/commands/args.hpp"
#include "gui/plugins/plugin_test_support.hpp"

namespace tidewharf::gui::plugins {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Covers both ways a name can be missing: modules that are not in the table, and fs, which is
// there but has no size_of.
TEST(PluginDispatch, CommandsThisBuildDoesNotServe) {
  PluginHome home;
  for (const auto& [module, command] : std::vector<std::pair<std::string, std::string>>{
           {"updater", "check"}, {"menu", "new"}, {"tray", "new"}, {"image", "from_bytes"},
           {"automation", "execute"}, {"fs", "size_of"}, {"nosuch", "thing"}}) {
    EXPECT_EQ(home.refusal(module, command, json::object()),
              "plugin:" + module + "|" + command + " is not available in this build");
  }
  // A served command with a missing argument fails differently: InvalidArgs, not the unavailable
  // message.
  EXPECT_THROW(home.call("fs", "exists", json::object()), commands::InvalidArgs);
}

// Restart is recorded as an exit with a code of its own, so both calls show up in exit_codes, in
// call order.
TEST(PluginDispatch, ProcessCommandsGoThroughTheShell) {
  PluginHome home;
  home.call("process", "exit", {{"code", 3}});
  home.call("process", "restart", json::object());
  EXPECT_EQ(home.app().exit_codes(), (std::vector<int>{3, shell::kRestartExitCode}));
}

TEST(PluginDispatch, OpenerRefusesFileLinksOtherProgramsAndPathsOutsideTheScope) {
  PluginHome home;
  // The "*" pattern lets every link through the scope, so the refusals below must come from the
  // opener's own rules. The variants try upper case, a file link without slashes and a leading
  // space.
  const ScopeLists links{{"mailto:*", "tel:*", "http://*", "https://*", "*"}, {}};
  for (const std::string url : {"file:///etc/passwd", "FILE:///etc/passwd", "file:relative", " file:///x"}) {
    EXPECT_EQ(home.refusal("opener", "open_url", {{"url", url}}, links), "Not allowed to open url " + url);
  }
  // The link itself is in scope here, so it is the "with" argument that causes the refusal.
  EXPECT_EQ(home.refusal("opener", "open_url", {{"url", "https://example.test"}, {"with", "/bin/sh"}}, links),
            "opening with another program is not allowed");
  const ScopeLists events{{"$APPDATA/events"}, {}};
  const std::string outside = (home.home() / "other").string();
  EXPECT_EQ(home.refusal("opener", "open_path", {{"path", outside}}, events), "Not allowed to open path " + outside);
}

TEST(PluginDispatch, SmallModules) {
  PluginHome home;
  // Directory numbers count from Audio = 1, so 14 is AppData and 21 is Home. In the join case
  // "/b/" does not restart the path: a, b, .., c gives a/c.
  const struct {
    const char* module;
    const char* command;
    json args;
    ordered_json answer;
  } cases[] = {
      {"app", "version", json::object(), "0.1.0"},
      {"app", "identifier", json::object(), "app.tidewharf"},
      {"os", "platform", json::object(), "linux"},
      {"os", "family", json::object(), "unix"},
      {"path", "join", {{"paths", {"a", "/b/", "../c"}}}, "a/c"},
      {"path", "normalize", {{"path", "/x/./y/../z/"}}, "/x/z"},
      {"path", "dirname", {{"path", "/x/y/"}}, "/x"},
      {"path", "dirname", {{"path", "y"}}, "."},
      {"path", "basename", {{"path", "/x/y.tar.gz"}, {"ext", ".gz"}}, "y.tar"},
      {"path", "extname", {{"path", "/x/y.tar.gz"}}, "gz"},
      {"path", "is_absolute", {{"path", "x/y"}}, false},
      {"path", "resolve_directory", {{"directory", 14}, {"path", "events"}}, (home.data_dir() / "events").string()},
      {"path", "resolve_directory", {{"directory", 21}}, home.home().string()},
      {"analytics", "get_config", json::object(), {{"apiKey", ""}, {"apiHost", ""}, {"enabled", false}}},
      {"analytics", "capture", {{"event", "opened"}}, nullptr},
  };
  for (const auto& c : cases) {
    // Comparing the dumped text also checks the order of keys, which ordered_json keeps.
    EXPECT_EQ(home.call(c.module, c.command, c.args).dump(), c.answer.dump()) << c.module << "|" << c.command;
  }
}

}  // namespace
}  // namespace tidewharf::gui::plugins
