/*
 * Runs the store commands through PluginHome and checks both their JSON answers and the files they
 * leave in the data folder. Most steps build on the ones before, because a store lives under its
 * rid until that is closed. The tests cover writing at once and reading back, defaults with
 * auto-save off, and names or contents that load must refuse.
 */
#include "gui/plugins/store.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "gui/plugins/plugin_test_support.hpp"

namespace tidewharf::gui::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

TEST(StorePlugin, PersistsInTheDataFolder) {
  PluginHome home;
  // The rid is kept as JSON, just as the front-end would hand it back with each later command.
  const ordered_json rid = home.call("store", "load", {{"path", "persist.json"}});
  EXPECT_EQ(home.call("store", "get_store", {{"path", "persist.json"}}), rid);
  // The second load shares the open store, so it gives the same rid.
  EXPECT_EQ(home.call("store", "load", {{"path", "persist.json"}}), rid);
  home.call("store", "set", {{"rid", rid}, {"key", "spotlightShortcut"}, {"value", "Alt+Space"}});
  home.call("store", "set", {{"rid", rid}, {"key", "globalShortcuts"}, {"value", {{"enabled", true}}}});
  EXPECT_EQ(home.call("store", "get", {{"rid", rid}, {"key", "spotlightShortcut"}}).dump(), R"(["Alt+Space",true])");
  EXPECT_EQ(home.call("store", "get", {{"rid", rid}, {"key", "absent"}}).dump(), "[null,false]");
  EXPECT_EQ(home.call("store", "length", {{"rid", rid}}), 2);
  // Keys come in the order they were set, not by name; sorted, "globalShortcuts" would be first.
  EXPECT_EQ(home.call("store", "keys", {{"rid", rid}}).dump(), R"(["spotlightShortcut","globalShortcuts"])");
  EXPECT_EQ(home.call("store", "entries", {{"rid", rid}}).dump(),
            R"([["spotlightShortcut","Alt+Space"],["globalShortcuts",{"enabled":true}]])");

  // Written at once, whole, with nothing left beside it.
  const ordered_json on_disk = ordered_json::parse(testing::read_file(home.data_dir() / "persist.json"));
  EXPECT_EQ(on_disk.dump(), R"({"spotlightShortcut":"Alt+Space","globalShortcuts":{"enabled":true}})");
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(home.data_dir())) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"persist.json"});

  // A new process finds the same values.
  PluginServices second;
  // `second` has its own resources and registry, so this load cannot share the open store and must
  // take its values from the file.
  PluginCallContext ctx{home.app(), second, {}};
  const ordered_json again = testing::run_async(dispatch_plugin("store", "load", {{"path", "persist.json"}}, ctx));
  EXPECT_EQ(testing::run_async(dispatch_plugin("store", "values", {{"rid", again}}, ctx)).dump(),
            R"(["Alt+Space",{"enabled":true}])");

  EXPECT_EQ(home.call("store", "delete", {{"rid", rid}, {"key", "spotlightShortcut"}}), true);
  EXPECT_EQ(home.call("store", "has", {{"rid", rid}, {"key", "spotlightShortcut"}}), false);
  home.call("resources", "close", {{"rid", rid}});
  // The path may still be recorded after the close, but its rid no longer leads to a store, so the
  // answer is null.
  EXPECT_EQ(home.call("store", "get_store", {{"path", "persist.json"}}), nullptr);
}

TEST(StorePlugin, DefaultsResetAndReload) {
  PluginHome home;
  // The path has a subfolder that only a save creates, and auto-save is off, so the disk stays
  // untouched until the explicit save.
  const ordered_json rid = home.call(
      "store", "load", {{"path", "ui/settings.json"}, {"options", {{"defaults", {{"theme", "dark"}}}, {"autoSave", false}}}});
  EXPECT_EQ(home.call("store", "get", {{"rid", rid}, {"key", "theme"}}).dump(), R"(["dark",true])");
  home.call("store", "set", {{"rid", rid}, {"key", "theme"}, {"value", "light"}});
  EXPECT_FALSE(fs::exists(home.data_dir() / "ui/settings.json"));
  // There is no file yet, so reload drops "light" and falls back to the default.
  home.call("store", "reload", {{"rid", rid}});
  EXPECT_EQ(home.call("store", "get", {{"rid", rid}, {"key", "theme"}}).dump(), R"(["dark",true])");
  home.call("store", "set", {{"rid", rid}, {"key", "theme"}, {"value", "light"}});
  home.call("store", "save", {{"rid", rid}});
  // Pins the exact layout of the file: two-space indent and a final newline.
  EXPECT_EQ(testing::read_file(home.data_dir() / "ui/settings.json"), "{\n  \"theme\": \"light\"\n}\n");
  home.call("store", "clear", {{"rid", rid}});
  // Zero shows that clear removes the default key as well; the reset below restores it.
  EXPECT_EQ(home.call("store", "length", {{"rid", rid}}), 0);
  home.call("store", "reset", {{"rid", rid}});
  EXPECT_EQ(home.call("store", "values", {{"rid", rid}}).dump(), R"(["dark"])");
}

TEST(StorePlugin, NamesThatLeaveTheDataFolderAreRefused) {
  PluginHome home;
  fs::create_directories(home.home() / "elsewhere");
  // A link inside the data folder that leads out of it: "out/persist.json" has no ".." and is
  // refused only once the link is followed.
  fs::create_symlink(home.home() / "elsewhere", home.data_dir() / "out");
  // The absolute and the empty name fail the first check of `store_file_path`; the other three
  // fail its scope check.
  for (const std::string name : {"../persist.json", "a/../../persist.json", "/tmp/persist.json", "out/persist.json", ""}) {
    EXPECT_NE(home.refusal("store", "load", {{"path", name}}), "") << name;
  }
  EXPECT_FALSE(fs::exists(home.home() / "elsewhere/persist.json"));
  // Valid JSON but not an object, so the refusal comes from reading the file, not from its name.
  std::ofstream(home.data_dir() / "broken.json") << "[1,2]";
  EXPECT_NE(home.refusal("store", "load", {{"path", "broken.json"}}), "");
}

}  // namespace
}  // namespace tidewharf::gui::plugins
