#include "gui/context/command_check.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "gui/context/context_test_support.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::context {
namespace {

using test_support::test_context;

TEST(PluginCallCheck, AdmittedOnlyByAGrantForTheCallingWindow) {
  const PermissionAuthority& authority = test_context().authority;
  for (const auto& [key, grants] : authority.resolved.allowed_commands) {
    for (const char* window : {"main", "spotlight"}) {
      PluginCall call = check_plugin_call(authority, key, window);
      EXPECT_NE(call.grant, nullptr) << key << " " << window;
      EXPECT_EQ("plugin:" + call.module + "|" + call.command, key);
    }
    for (const char* window : {"other", "Main", "", "main "}) {
      EXPECT_THROW(check_plugin_call(authority, key, window), PluginCallRefused) << key << " " << window;
    }
  }
  for (const char* refused : {"plugin:deep-link|get_current", "plugin:deep-link|register",
                              "plugin:global-shortcut|register", "plugin:global-shortcut|unregister_all",
                              "plugin:window|show", "plugin:fs|size", "plugin:core:window|minimize", "plugin:fs",
                              "stats"}) {
    EXPECT_THROW(check_plugin_call(authority, refused, "main"), PluginCallRefused) << refused;
  }
  try {
    check_plugin_call(authority, "plugin:window|show", "main");
  } catch (const PluginCallRefused& e) {
    EXPECT_STREQ(e.what(), "window.show not allowed on window \"main\"");
  }
  EXPECT_TRUE(is_plugin_call("plugin:fs|exists"));
  EXPECT_FALSE(is_plugin_call("list_container"));
}

TEST(PluginCallCheck, ScopeDataWithTheBaseDirectoriesResolved) {
  testing::TempDir home("tw-scope-home");
  std::filesystem::create_directories(home / ".config");
  std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                     << "XDG_MUSIC_DIR=\"$HOME/Sounds\"\n"
                                                     << "XDG_VIDEOS_DIR=\"/srv/videos\"\n";
  testing::ScopedEnv home_env("HOME", home.path().string());
  testing::ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
  testing::ScopedEnv cache_env("XDG_CACHE_HOME", "relative/is/ignored");
  const std::filesystem::path data = home / ".local" / "share" / "app.tidewharf";
  const BaseDirectories dirs = BaseDirectories::from_environment(data, std::nullopt);
  const std::string h = home.path().string();
  EXPECT_EQ(*dirs.find("$HOME"), home.path());
  EXPECT_EQ(*dirs.find("$APPDATA"), data);
  EXPECT_EQ(*dirs.find("$APPCONFIG"), home / ".config" / "app.tidewharf");
  EXPECT_EQ(*dirs.find("$APPCACHE"), home / ".cache" / "app.tidewharf");
  EXPECT_EQ(*dirs.find("$AUDIO"), home / "Sounds");
  EXPECT_EQ(*dirs.find("$VIDEO"), "/srv/videos");
  EXPECT_EQ(*dirs.find("$DOWNLOAD"), home / "Downloads");
  EXPECT_EQ(dirs.find("$RESOURCE"), nullptr);
  EXPECT_EQ(dirs.find("$MUSIC"), nullptr);

  const PermissionAuthority& authority = test_context().authority;
  ScopePatterns fs = plugin_call_scope(authority, check_plugin_call(authority, "plugin:fs|read_file", "main"), dirs);
  EXPECT_EQ(fs.allow, (std::vector<std::string>{h, h + "/**"}));
  const std::string d = data.string();
  EXPECT_EQ(fs.deny, (std::vector<std::string>{d + "/tidewharf.db", d + "/tidewharf.db-wal", d + "/tidewharf.db-shm",
                                               d + "/daemon-ipc.json", d + "/ipc.json", d + "/.daemon-ipc.json.*.part",
                                               d + "/.ipc.json.*.part", d + "/secrets", d + "/secrets/**"}));

  ScopePatterns fetch =
      plugin_call_scope(authority, check_plugin_call(authority, "plugin:http|fetch", "spotlight"), dirs);
  EXPECT_EQ(fetch.allow, std::vector<std::string>{"*"});
  EXPECT_TRUE(fetch.deny.empty());
  ScopePatterns open_path =
      plugin_call_scope(authority, check_plugin_call(authority, "plugin:opener|open_path", "main"), dirs);
  EXPECT_EQ(open_path.allow,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*", d + "/events"}));
  ScopePatterns version = plugin_call_scope(authority, check_plugin_call(authority, "plugin:app|version", "main"), dirs);
  EXPECT_TRUE(version.allow.empty() && version.deny.empty());

  // Without a home there is nothing for "$HOME" to stand for: the fs scope
  // then allows nothing rather than a pattern taken literally.
  testing::ScopedEnv no_home("HOME", std::nullopt);
  const BaseDirectories homeless = BaseDirectories::from_environment(data, std::nullopt);
  EXPECT_TRUE(resolve_scope(authority.resolved.global_scopes.at("fs"), homeless).allow.empty());
}

}  // namespace
}  // namespace tidewharf::gui::context
