/*
 * Checks the scope rules against real folders and links in a temporary home, then against small
 * hand-written scopes. The tables pair an input with the expected answer, and a failing row prints
 * its path or URL. One test covers the exception for looping links.
 */
#include "gui/plugins/scope.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "gui/plugins/plugin_test_support.hpp"

namespace tidewharf::gui::plugins {
namespace {

namespace fs = std::filesystem;

// Runs the front-end's own file scope over direct paths, respelled paths and links. Most of the
// files named are never created, which also exercises the rule that missing parts are kept as they
// are.
TEST(PluginScope, HomeWithoutTheDataFoldersSecrets) {
  PluginHome home;
  const fs::path h = home.home();
  const fs::path data = home.data_dir();
  fs::create_directories(data / "secrets");
  fs::create_directories(h / "projects/web");
  fs::create_symlink(data / "secrets", h / "looks-harmless");
  // The target is relative to the folder of the link, so it climbs from projects to the home
  // folder before going down to ipc.json.
  fs::create_symlink("../.local/share/app.tidewharf/ipc.json", h / "projects/relative-link");
  // Refused by where it points, whether or not the target exists.
  fs::create_symlink("/etc/new-file", h / "points-nowhere-yet");
  // One link gives both answers in the table: persist.json behind it is allowed and secrets/key is
  // not, so the decision rests on the resolved path.
  fs::create_symlink(data, h / "data-link");
  const struct {
    fs::path path;
    bool allowed;
  } cases[] = {
      {h, true},
      {h / "x", true},
      {h / "projects/web/index.html", true},
      {data / "persist.json", true},
      {data / "events", true},
      {data / "ipc.json", false},
      {data / "daemon-ipc.json", false},
      {data / "tidewharf.db", false},
      {data / "tidewharf.db-wal", false},
      {data / "secrets/key", false},
      {data / "secrets/deeper/key", false},
      // Spellings and links that lead to the same places.
      {h / "projects/../.local/share/app.tidewharf/ipc.json", false},
      {h / "projects/./web/../../.local/share/app.tidewharf/./tidewharf.db", false},
      {h / "looks-harmless/key", false},
      {h / "projects/relative-link", false},
      {h / "data-link/secrets/key", false},
      {h / "data-link/persist.json", true},
      {h / "../elsewhere", false},
      {h / "points-nowhere-yet", false},
      {"/etc/passwd", false},
      {"/", false},
  };
  const ScopeLists scope = home_scope_without_secrets();
  for (const auto& c : cases) {
    EXPECT_EQ(path_in_scope(scope, c.path, home.app()), c.allowed) << c.path;
  }
}

TEST(PluginScope, WildcardDepthAndDenyFirst) {
  PluginHome home;
  const fs::path h = home.home();
  // Each scope lists its allow patterns first, then its deny patterns. The rows show that "*"
  // takes exactly one segment, that "**" needs at least one, that "events" does not match
  // "events2" by prefix, and that an unknown variable or a missing "$" matches nothing.
  const struct {
    ScopeLists scope;
    fs::path path;
    bool allowed;
  } cases[] = {
      {{{"$HOME/*"}, {}}, h / "a", true},
      {{{"$HOME/*"}, {}}, h / "a/b", false},
      {{{"$HOME/*"}, {}}, h, false},
      {{{"$HOME/**"}, {}}, h / "a/b/c", true},
      {{{"$HOME/**"}, {}}, h, false},
      {{{"$HOME"}, {}}, h, true},
      {{{"$HOME"}, {}}, h / "a", false},
      {{{"$HOME/*.json"}, {}}, h / "a.json", true},
      {{{"$HOME/*.json"}, {}}, h / "a.txt", false},
      {{{"$HOME/**"}, {"$HOME/**"}}, h / "a", false},
      {{{"$APPDATA/events"}, {}}, home.data_dir() / "events", true},
      {{{"$APPDATA/events"}, {}}, home.data_dir() / "events2", false},
      {{{"$NOSUCHDIR/**"}, {}}, h / "a", false},
      {{{"HOME/**"}, {}}, h / "a", false},
  };
  for (const auto& c : cases) {
    // The message reads the first allow pattern, so every row needs at least one.
    EXPECT_EQ(path_in_scope(c.scope, c.path, home.app()), c.allowed) << c.path << " " << c.scope.allow.front();
  }
}

TEST(PluginScope, LinkLoopIsAnError) {
  testing::TempDir dir;
  fs::create_symlink(dir / "b", dir / "a");
  fs::create_symlink(dir / "a", dir / "b");
  // Resolving "a" leads to "b" and back again, so the walk never reaches "file" and ends when the
  // link limit is passed.
  EXPECT_THROW(canonical_for_scope(dir / "a/file"), fs::filesystem_error);
}

TEST(PluginScope, UrlPatterns) {
  const ScopeLists any{{"*"}, {}};
  const ScopeLists links{{"mailto:*", "tel:*", "http://*", "https://*"}, {}};
  const struct {
    // Rows point at the scopes declared above, which must outlive the table.
    const ScopeLists* scope;
    const char* url;
    bool allowed;
  } cases[] = {
      {&any, "https://example.test/a/b?c", true},
      {&links, "mailto:someone@example.test", true},
      {&links, "https://example.test/a/b", true},
      {&links, "file:///etc/passwd", false},
      {&links, "javascript:alert(1)", false},
      {&links, " https://example.test", false},
  };
  // The row with a leading blank fails because a pattern must match from the first character of
  // the URL.
  for (const auto& c : cases) EXPECT_EQ(url_in_scope(*c.scope, c.url), c.allowed) << c.url;
  // Both lists match this URL, and deny wins.
  EXPECT_FALSE(url_in_scope(ScopeLists{{"*"}, {"http://*"}}, "http://example.test"));
}

}  // namespace
}  // namespace tidewharf::gui::plugins
