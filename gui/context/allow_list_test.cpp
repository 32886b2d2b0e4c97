/*
 * Pins the resolved permissions of the shared test context, so that a change in the permission
 * data shows up as a failing count, key or scope. The first test walks the whole allow-list,
 * tallying grants and scope ids, and then spot-checks single keys. The second test checks the
 * command scopes, which grants refer to by numeric id, and the global scopes, which are found by
 * plug-in name. Both read one context that is built on first use and then shared, so neither may
 * change it.
 */
#include "gui/context/resolved.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gui/context/context_test_support.hpp"

namespace tidewharf::gui::context {
namespace {

using test_support::test_context;

// Keeps the stored order of the patterns, so comparing two results also compares the order of the
// windows.
std::vector<std::string> window_texts(const ResolvedCommand& grant) {
  std::vector<std::string> out;
  for (const GlobPattern& p : grant.windows) out.push_back(p.text());
  return out;
}

// A missing key makes `at` throw, which fails the calling test. The returned reference points into
// the static context and stays valid for the whole run.
const std::vector<ResolvedCommand>& grants_of(const std::string& key) {
  return test_context().authority.resolved.allowed_commands.at(key);
}

TEST(AllowList, KeysGrantsAndTheirExceptions) {
  const ResolvedPermissions& resolved = test_context().authority.resolved;
  const CommandGrants& allowed = resolved.allowed_commands;
  EXPECT_TRUE(resolved.denied_commands.empty());
  EXPECT_FALSE(resolved.flag);
  std::size_t entries = 0;
  // Counts how many grants carry each scope id; grants without a scope are left out.
  std::map<std::uint64_t, int> scope_carriers;
  for (const auto& [key, grants] : allowed) {
    ASSERT_FALSE(grants.empty()) << key;
    entries += grants.size();
    for (const ResolvedCommand& g : grants) {
      EXPECT_EQ(g.context.kind, ExecutionContext::Kind::Local);
      EXPECT_TRUE(g.webviews.empty());
      for (const GlobPattern& w : g.windows) EXPECT_TRUE(w.text() == "main" || w.text() == "spotlight") << key;
      if (g.scope_id) ++scope_carriers[*g.scope_id];
    }
    // With a start position of 0, `rfind` can match at the very beginning only, so a result other
    // than 0 means that the key lacks this prefix.
    EXPECT_NE(key.rfind("plugin:deep-link|", 0), 0U) << key;
    EXPECT_NE(key.rfind("plugin:global-shortcut|", 0), 0U) << key;
  }
  EXPECT_EQ(allowed.size(), 196U);
  // 235 grants over 196 keys: 39 more grants than keys, because a command can be granted more than
  // once.
  EXPECT_EQ(entries, 235U);
  // Comparing whole maps also fails on an unexpected seventh id or on an id shared by two grants.
  EXPECT_EQ(scope_carriers, (std::map<std::uint64_t, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}));

  EXPECT_EQ(allowed.count("plugin:window|minimize"), 1U);
  // The first name shows that keys drop the "core:" part: the window module's command is keyed
  // "plugin:window|minimize".
  for (const char* absent : {"plugin:core:window|minimize", "plugin:window|show", "plugin:fs|size",
                             "plugin:os|hostname", "plugin:analytics|ping"}) {
    EXPECT_EQ(allowed.count(absent), 0U) << absent;
  }
  ASSERT_EQ(grants_of("plugin:fs|exists").size(), 2U);
  EXPECT_EQ(window_texts(grants_of("plugin:fs|exists")[0]), window_texts(grants_of("plugin:fs|exists")[1]));
  EXPECT_EQ(grants_of("plugin:fs|stat").size(), 1U);
  // This key is a scope permission's name, which a command group lists among its commands, so it
  // is keyed like a command.
  EXPECT_EQ(grants_of("plugin:fs|scope-app-index").size(), 1U);
  EXPECT_EQ(grants_of("plugin:window|title").size(), 2U);
  ASSERT_EQ(grants_of("plugin:updater|check").size(), 2U);
  // The two grants differ in their windows, so their order in the list matters here.
  EXPECT_EQ(window_texts(grants_of("plugin:updater|check")[0]), (std::vector<std::string>{"main", "spotlight"}));
  EXPECT_EQ(window_texts(grants_of("plugin:updater|check")[1]), std::vector<std::string>{"main"});
  // An empty optional compares unequal to a number, so a lost scope id fails the check without
  // being dereferenced.
  EXPECT_EQ(grants_of("plugin:http|fetch")[0].scope_id, 2U);
  EXPECT_EQ(grants_of("plugin:http|fetch_cancel_body")[0].scope_id, 6U);
  EXPECT_EQ(grants_of("plugin:opener|open_path")[0].scope_id, 1U);
  EXPECT_FALSE(grants_of("plugin:opener|open_url")[0].scope_id);
  EXPECT_FALSE(grants_of("plugin:fs|read_file")[0].scope_id);
}

TEST(Scopes, CommandAndGlobalScopes) {
  const ResolvedPermissions& resolved = test_context().authority.resolved;
  std::vector<std::uint64_t> ids;
  // The map iterates in ascending order of id, which lets the collected ids be compared with a
  // sorted list.
  for (const auto& [id, scope] : resolved.command_scopes) {
    ids.push_back(id);
    EXPECT_TRUE(scope.deny.empty());
    ASSERT_EQ(scope.allow.size(), 1U);
    // Id 1 belongs to opener's open_path and holds a path; ids 2 to 6 hold the URL wildcard.
    EXPECT_EQ(scope.allow[0].dump(), id == 1 ? R"({"path":"$APPDATA/events"})" : R"({"url":"*"})");
  }
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));

  ASSERT_EQ(resolved.global_scopes.size(), 2U);
  const ResolvedScope& fs = resolved.global_scopes.at("fs");
  EXPECT_EQ(nlohmann::json(fs.allow).dump(), R"([{"path":"$HOME"},{"path":"$HOME/**"}])");
  // The data folder's secrets stay out of the front-end's reach.
  EXPECT_EQ(nlohmann::json(fs.deny).dump(),
            R"([{"path":"$APPDATA/tidewharf.db"},{"path":"$APPDATA/tidewharf.db-wal"},)"
            R"({"path":"$APPDATA/tidewharf.db-shm"},{"path":"$APPDATA/daemon-ipc.json"},)"
            R"({"path":"$APPDATA/ipc.json"},{"path":"$APPDATA/.daemon-ipc.json.*.part"},)"
            R"({"path":"$APPDATA/.ipc.json.*.part"},{"path":"$APPDATA/secrets"},{"path":"$APPDATA/secrets/**"}])");
  const ResolvedScope& opener = resolved.global_scopes.at("opener");
  EXPECT_EQ(nlohmann::json(opener.allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  EXPECT_TRUE(opener.deny.empty());
  // With no global scope for http, what a fetch may reach comes from its grant's command scope
  // alone.
  EXPECT_EQ(resolved.global_scopes.count("http"), 0U);
}

}  // namespace
}  // namespace tidewharf::gui::context
