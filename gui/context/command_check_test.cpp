/*
 * Runs the call check and the scope lookup against the real permission data of the shared test
 * context. The first test feeds each allowed key back through the check for known and unknown
 * windows, then tries names that must be refused. The second passes admitted calls on to the scope
 * lookup and compares the pattern texts in order, covering a global scope alone, a command scope
 * alone, both together and neither.
 */
#include "gui/context/command_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/context/context_test_support.hpp"

namespace tidewharf::gui::context {
namespace {

using test_support::test_context;

TEST(PluginCallCheck, AdmittedOnlyByAGrantForTheCallingWindow) {
  const PermissionAuthority& authority = test_context().authority;
  for (const auto& [key, grants] : authority.resolved.allowed_commands) {
    // Both windows must be admitted for each key, so a command granted to just one of them would
    // fail here.
    for (const char* window : {"main", "spotlight"}) {
      PluginCall call = check_plugin_call(authority, key, window);
      EXPECT_NE(call.grant, nullptr) << key << " " << window;
      // Joining the parts again must give the key, which proves that the split loses nothing.
      EXPECT_EQ("plugin:" + call.module + "|" + call.command, key);
    }
    // Labels are matched exactly: a different case, an empty label or a trailing space is enough
    // for a refusal.
    for (const char* window : {"other", "Main", "", "main "}) {
      EXPECT_THROW(check_plugin_call(authority, key, window), PluginCallRefused) << key << " " << window;
    }
  }
  // Most of these are well formed but have no grant; "plugin:fs" lacks the bar and "stats" lacks
  // the prefix. All end in the same exception type.
  for (const char* refused : {"plugin:deep-link|get_current", "plugin:deep-link|register",
                              "plugin:global-shortcut|register", "plugin:global-shortcut|unregister_all",
                              "plugin:window|show", "plugin:fs|size", "plugin:core:window|minimize", "plugin:fs",
                              "stats"}) {
    EXPECT_THROW(check_plugin_call(authority, refused, "main"), PluginCallRefused) << refused;
  }
  // The loop above already proves that this call throws; here the wording of the message is what
  // counts.
  try {
    check_plugin_call(authority, "plugin:window|show", "main");
  } catch (const PluginCallRefused& e) {
    EXPECT_STREQ(e.what(), "window.show not allowed on window \"main\"");
  }
  EXPECT_TRUE(is_plugin_call("plugin:fs|exists"));
  EXPECT_FALSE(is_plugin_call("list_container"));
}

TEST(PluginCallCheck, ScopeDataAsPatternTextsInOrder) {
  const PermissionAuthority& authority = test_context().authority;
  // The read_file grant has no scope id, so these lists are the fs global scope and nothing else.
  ScopePatterns fs = plugin_call_scope(authority, check_plugin_call(authority, "plugin:fs|read_file", "main"));
  EXPECT_EQ(fs.allow, (std::vector<std::string>{"$HOME", "$HOME/**"}));
  EXPECT_EQ(fs.deny, (std::vector<std::string>{"$APPDATA/tidewharf.db", "$APPDATA/tidewharf.db-wal",
                                               "$APPDATA/tidewharf.db-shm", "$APPDATA/daemon-ipc.json",
                                               "$APPDATA/ipc.json", "$APPDATA/.daemon-ipc.json.*.part",
                                               "$APPDATA/.ipc.json.*.part", "$APPDATA/secrets",
                                               "$APPDATA/secrets/**"}));

  ScopePatterns fetch = plugin_call_scope(authority, check_plugin_call(authority, "plugin:http|fetch", "spotlight"));
  EXPECT_EQ(fetch.allow, std::vector<std::string>{"*"});
  EXPECT_TRUE(fetch.deny.empty());
  ScopePatterns open_path = plugin_call_scope(authority, check_plugin_call(authority, "plugin:opener|open_path", "main"));
  // The first four patterns come from opener's global scope and the last from the grant's own
  // scope, which must follow them.
  EXPECT_EQ(open_path.allow,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*", "$APPDATA/events"}));
  ScopePatterns version = plugin_call_scope(authority, check_plugin_call(authority, "plugin:app|version", "main"));
  EXPECT_TRUE(version.allow.empty() && version.deny.empty());
}

}  // namespace
}  // namespace tidewharf::gui::context
