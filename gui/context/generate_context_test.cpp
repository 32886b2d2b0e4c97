/*
 * Checks the built context against literal values: the configuration, the plug-in settings, the
 * parsers, the context thread and the permission manifests. The tests that only read use
 * test_context() and manifest(name) from the support header, while the parser and thread tests
 * call the code directly. Many manifest checks flatten a map into its keys and compare positions
 * in that list, so they rest on the map iterating in byte order. Counts, first and last names and
 * neighbours are pinned, so a new command can shift several expectations at once.
 */
#include "gui/context/generate_context.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/context/context_test_support.hpp"

namespace tidewharf::gui::context {
namespace {

using test_support::manifest;
using test_support::test_context;

// Returns the keys in the map's own iteration order and does not sort them. That makes the order
// checks meaningful, and it makes the helper unfit for the unordered plug-in settings, which are
// looked up by key instead.
std::vector<std::string> keys_of(const auto& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

TEST(GenerateContext, ConfigurationPackageAndIcons) {
  const AppContext& ctx = test_context();
  EXPECT_EQ(ctx.config.product_name, "Tidewharf");
  EXPECT_EQ(ctx.config.version, "0.1.0");
  EXPECT_EQ(ctx.config.identifier, "app.tidewharf");
  EXPECT_EQ(ctx.config.dev_url.scheme, "http");
  EXPECT_EQ(ctx.config.dev_url.host, "localhost");
  EXPECT_EQ(ctx.config.dev_url.port, 1420);
  EXPECT_EQ(ctx.config.dev_url.path, "/");
  EXPECT_EQ(ctx.config.frontend_dist, "../dist");
  EXPECT_EQ(ctx.config.bundle_icons.size(), 5U);
  EXPECT_EQ(ctx.config.bundle_icons.front(), "icons/linux/32x32.png");
  EXPECT_EQ(ctx.package_info.name, "Tidewharf");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // The text "0.1.0" is expected to parse into three numbers with empty pre-release and build
  // parts.
  EXPECT_EQ(ctx.package_info.version, (SemanticVersion{0, 1, 0, "", ""}));
  EXPECT_EQ(ctx.package_info.crate_name, "tidewharf");
  // ASSERT stops the test here, because the next lines dereference the optional icon.
  ASSERT_TRUE(ctx.default_window_icon);
  EXPECT_EQ(ctx.default_window_icon->width, 256U);
  EXPECT_EQ(ctx.default_window_icon->height, 256U);
  EXPECT_EQ(ctx.default_window_icon->rgba, test_support::blank_icon().data());
  EXPECT_FALSE(ctx.app_icon);
  EXPECT_FALSE(ctx.tray_icon);
  EXPECT_FALSE(ctx.plugin_global_scripts);
  ASSERT_NE(ctx.assets, nullptr);
  EXPECT_EQ(kAnalyticsDefaults.project_key, "");
  EXPECT_EQ(kAnalyticsDefaults.endpoint, "");
}

// The size check together with the three lookups rules out any further plug-in entry. Comparing
// dump() with fixed text works because nlohmann::json keeps object members sorted by key and adds
// no spaces by default.
TEST(GenerateContext, ExactlyThreePluginSettings) {
  const auto& plugins = test_context().config.plugins;
  ASSERT_EQ(plugins.size(), 3U);
  EXPECT_EQ(plugins.count("analytics"), 0U);
  EXPECT_EQ(plugins.at("deep-link").dump(), R"({"desktop":{"schemes":["tidewharf"]}})");
  EXPECT_EQ(plugins.at("sql").dump(), R"({"preload":["sqlite:tidewharf.db"]})");
  const nlohmann::json& updater = plugins.at("updater");
  std::vector<std::string> members;
  for (const auto& item : updater.items()) members.push_back(item.key());
  // Sorted members put "endpoints" before "pubkey", whatever order the builder listed them in.
  EXPECT_EQ(members, (std::vector<std::string>{"endpoints", "pubkey"}));
  ASSERT_EQ(updater["endpoints"].size(), 1U);
  const std::string endpoint = updater["endpoints"][0];
  // rfind with position 0 can match only at the start, so this tests for the prefix. The next
  // check takes the last 12 characters, the length of "/latest.json".
  EXPECT_EQ(endpoint.rfind("https://", 0), 0U);
  EXPECT_EQ(endpoint.substr(endpoint.size() - 12), "/latest.json");
  // Pins only the key's length, which would reveal a character lost where the two literals join.
  // 152 is a multiple of four, as padded Base64 has to be.
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152U);
}

TEST(GenerateContext, ParsersRefuseMalformedConstants) {
  EXPECT_EQ(parse_semantic_version("1.22.3-rc.1+b7"), (SemanticVersion{1, 22, 3, "rc.1", "b7"}));
  for (const char* bad : {"", "0.1", "0.1.0.1", "01.1.0", "0.1.x", "0.1.0-", "0.1.0+", "0..1"}) {
    EXPECT_THROW(parse_semantic_version(bad), ContextBuildError) << bad;
  }
  EXPECT_EQ(parse_dev_url("http://127.0.0.1:1420/").port, 1420);
  EXPECT_THROW(parse_dev_url("not a url"), ContextBuildError);
  // The "[" is the last character, so the search for its "]" runs off the end and compile throws.
  EXPECT_THROW(GlobPattern::compile("main["), GlobPatternError);
  EXPECT_TRUE(GlobPattern::compile("spot*").matches("spotlight"));
  // A pattern has to cover the whole label, so "main" does not match "main2" without a wildcard.
  EXPECT_FALSE(GlobPattern::compile("main").matches("main2"));
}

TEST(GenerateContext, BuildsOnAThreadWithAnEightMebibyteStackAndReportsAFailure) {
  // Written by the context thread and read here after the join. It stays 0 if the attributes
  // cannot be read, which makes the size check fail instead of passing unnoticed.
  std::size_t stack = 0;
  run_on_context_thread([&] {
    pthread_attr_t attr;
    // pthread_getattr_np reports the attributes of the running thread itself, so this measures the
    // stack it really got and not the size that was asked for.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    return AppContext{};
  });
  // At least, not exactly, since the system may round a stack size up.
  EXPECT_GE(stack, kContextThreadStack);
  try {
    run_on_context_thread([]() -> AppContext { throw ContextBuildError("cannot parse the version x"); });
    // Without this line a build that wrongly succeeded would skip the catch block and the test
    // would pass.
    ADD_FAILURE() << "a failed build was reported as built";
  } catch (const ContextPanic& e) {
    // The original exception type is lost on the thread, but its text survives after the fixed
    // prefix.
    EXPECT_STREQ(e.what(), "the generated context panicked during its creation: cannot parse the version x");
  }
}

TEST(Manifests, TwentySixInByteOrderWithTheirPermissionCounts) {
  const auto& manifests = test_context().authority.manifests;
  // A name sorts directly before its longer forms, so "core" precedes "core:app" and "automation"
  // precedes "automation-webdriver".
  EXPECT_EQ(keys_of(manifests),
            (std::vector<std::string>{"analytics", "automation", "automation-webdriver", "core", "core:app",
                                      "core:event", "core:image", "core:menu", "core:path", "core:resources",
                                      "core:tray", "core:webview", "core:window", "deep-link", "dialog", "fs",
                                      "global-shortcut", "http", "log", "notification", "opener", "os", "process",
                                      "sql", "store", "updater"}));
  // Most counts are even because a command usually brings an allow and a deny permission: 15
  // commands give core:app its 30. The order of this list does not matter, as each manifest is
  // looked up by name.
  const std::vector<std::pair<std::string, std::size_t>> counts = {
      {"core", 0},       {"core:app", 30},  {"core:event", 8}, {"core:image", 10},   {"core:menu", 44},
      {"core:path", 16}, {"core:resources", 2}, {"core:tray", 24}, {"core:webview", 36}, {"core:window", 156},
      {"fs", 136},       {"deep-link", 8},  {"dialog", 10},    {"global-shortcut", 10}, {"http", 10},
      {"log", 2},        {"notification", 32}, {"opener", 7},   {"os", 16},          {"analytics", 8},
      {"process", 4},    {"sql", 8},        {"store", 28},     {"updater", 8},      {"automation", 12},
      {"automation-webdriver", 0}};
  std::size_t plugins = 0;
  for (const auto& [name, count] : counts) {
    EXPECT_EQ(manifest(name).permissions.size(), count) << name;
    // Sums the manifests that are neither core nor fs, giving the 163 checked after the loop. A
    // changed plug-in count has to be updated in both places.
    if (name.rfind("core", 0) != 0 && name != "fs") plugins += count;
    ASSERT_TRUE(manifest(name).default_set) << name;
    EXPECT_EQ(manifest(name).default_set->identifier, "default");
    EXPECT_EQ(manifest(name).default_set->description, "");
    // The default set is stored beside the permissions, so "default" must not turn up as a
    // permission key.
    EXPECT_EQ(manifest(name).permissions.count("default"), 0U);
    if (name != "fs") EXPECT_TRUE(manifest(name).permission_sets.empty()) << name;
  }
  EXPECT_EQ(plugins, 163U);
}

TEST(Manifests, RulePermissionsAndByteOrder) {
  // The identifier uses hyphens while the command keeps its underscore: app_hide is allowed by
  // allow-app-hide and denied by deny-app-hide. The unset scope and description must stay absent,
  // not merely empty.
  const Permission& hide = manifest("core:app").permissions.at("allow-app-hide");
  EXPECT_EQ(hide.commands.allow, std::vector<std::string>{"app_hide"});
  EXPECT_TRUE(hide.commands.deny.empty());
  EXPECT_FALSE(hide.scope.allow);
  EXPECT_FALSE(hide.scope.deny);
  EXPECT_FALSE(hide.description);
  EXPECT_EQ(manifest("core:app").permissions.at("deny-app-hide").commands.deny, std::vector<std::string>{"app_hide"});

  const std::vector<std::string> app = keys_of(manifest("core:app").permissions);
  // Gives the position of a key, or the length of the list if the key is missing.
  const auto at = [&](const std::vector<std::string>& keys, const std::string& k) {
    return std::find(keys.begin(), keys.end(), k) - keys.begin();
  };
  EXPECT_LT(at(app, "allow-remove-data-store"), at(app, "allow-remove-listener"));
  // After "allow-s" the next letters are e, h and u, which makes these three names neighbours in
  // that order.
  EXPECT_EQ(at(app, "allow-shell-version"), at(app, "allow-set-dock-visibility") + 1);
  EXPECT_EQ(at(app, "allow-supports-multiple-windows"), at(app, "allow-shell-version") + 1);
  // Every allow name sorts before every deny name, so 15 commands fill indexes 0 to 14 with allow
  // and the deny names begin at 15.
  EXPECT_EQ(app[14], "allow-version");
  EXPECT_EQ(app[15], "deny-app-hide");
  const std::vector<std::string> menu = keys_of(manifest("core:menu").permissions);
  EXPECT_EQ(at(menu, "allow-remove-at"), at(menu, "allow-remove") + 1);
  EXPECT_EQ(keys_of(manifest("core:resources").permissions), (std::vector<std::string>{"allow-close", "deny-close"}));

  // A default set is a vector, so its order is checked as listed and not as sorted: core:path
  // comes before core:event. The members carry the names of other manifests because this one has
  // no permissions of its own.
  EXPECT_EQ(manifest("core").default_set->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(manifest("core:webview").default_set->permissions,
            (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                      "allow-internal-toggle-devtools"}));

  const std::vector<std::string> window = keys_of(manifest("core:window").permissions);
  EXPECT_EQ(window.front(), "allow-activity-name");
  EXPECT_EQ(window.back(), "deny-unminimize");
  EXPECT_EQ(at(window, "allow-set-size-constraints"), at(window, "allow-set-size") + 1);
  EXPECT_EQ(at(window, "allow-set-title-bar-style"), at(window, "allow-set-title") + 1);
  const auto& window_default = manifest("core:window").default_set->permissions;
  EXPECT_EQ(window_default.size(), 28U);
  EXPECT_EQ(window_default.back(), "allow-internal-toggle-maximize");
  // The default set holds the internal variant, and the plain toggle must stay out of it.
  EXPECT_EQ(std::count(window_default.begin(), window_default.end(), "allow-toggle-maximize"), 0);
  // Rules for all manifests: identifiers contain hyphens and no underscores, and the map key
  // equals the identifier inside, which add_permission ensures by deriving one from the other.
  for (const auto& [name, m] : test_context().authority.manifests) {
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(id.find('_'), std::string::npos) << name << " " << id;
      EXPECT_EQ(id, p.identifier);
      EXPECT_EQ(p.version, 0U);
      EXPECT_FALSE(p.scope.deny) << name << " " << id;
      EXPECT_FALSE(p.platforms);
    }
  }
}

TEST(Manifests, FileSystemPermissionsAndAccessSets) {
  const PermissionManifest& fs = manifest("fs");
  const std::vector<std::string> ids = keys_of(fs.permissions);
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 2),
            (std::vector<std::string>{"allow-copy-file", "allow-create"}));
  EXPECT_EQ(std::vector<std::string>(ids.end() - 2, ids.end()), (std::vector<std::string>{"write-all", "write-files"}));
  // The pair is not symmetric: allowing write-file also allows open and write, while denying it
  // names write_file alone.
  EXPECT_EQ(fs.permissions.at("allow-write-file").commands.allow,
            (std::vector<std::string>{"write_file", "open", "write"}));
  EXPECT_EQ(fs.permissions.at("deny-write-file").commands.deny, std::vector<std::string>{"write_file"});
  EXPECT_EQ(fs.permissions.at("allow-read-text-file-lines").commands.allow.size(), 2U);
  EXPECT_EQ(fs.permissions.at("allow-read-text-file-lines-next").commands.allow.size(), 1U);
  // These identifiers exist but carry no command and no allowed path, so sets can name them
  // without granting anything.
  for (const char* empty : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"}) {
    const Permission& p = fs.permissions.at(empty);
    EXPECT_TRUE(p.commands.allow.empty() && p.commands.deny.empty() && !p.scope.allow) << empty;
  }
  EXPECT_FALSE(fs.permissions.at("create-app-specific-dirs").scope.allow);
  EXPECT_EQ(fs.permissions.at("create-app-specific-dirs").commands.allow,
            (std::vector<std::string>{"mkdir", "scope-app-index"}));
  EXPECT_EQ(fs.default_set->permissions,
            (std::vector<std::string>{"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}));

  // Collects the allowed paths of one permission. It dereferences scope.allow, so it may be called
  // only for an identifier that has an allow scope.
  const auto patterns = [&](const std::string& id) {
    std::vector<std::string> out;
    for (const auto& e : *fs.permissions.at(id).scope.allow) out.push_back(e.at("path"));
    return out;
  };
  EXPECT_EQ(patterns("scope-app"),
            (std::vector<std::string>{"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*", "$APPLOCALDATA",
                                      "$APPLOCALDATA/*", "$APPCACHE", "$APPCACHE/*", "$APPLOG", "$APPLOG/*"}));
  EXPECT_EQ(patterns("scope-app-index").size(), 5U);
  EXPECT_EQ(patterns("scope-download"), (std::vector<std::string>{"$DOWNLOAD", "$DOWNLOAD/*"}));
  EXPECT_EQ(patterns("scope-home-index"), std::vector<std::string>{"$HOME"});
  EXPECT_EQ(patterns("scope-video-recursive"), (std::vector<std::string>{"$VIDEO", "$VIDEO/**"}));
  EXPECT_EQ(patterns("scope-applocaldata"), (std::vector<std::string>{"$APPLOCALDATA", "$APPLOCALDATA/*"}));
  EXPECT_EQ(fs.permissions.count("scope-music"), 0U);
  // The names part after "scope-temp", where the hyphen sorts below the letter l.
  EXPECT_LT(std::find(ids.begin(), ids.end(), "scope-temp-recursive"), std::find(ids.begin(), ids.end(), "scope-template"));

  const std::vector<std::string> sets = keys_of(fs.permission_sets);
  // ASSERT guards the indexing and iterator arithmetic below, which need a list of this length.
  ASSERT_EQ(sets.size(), 151U);
  EXPECT_EQ(std::vector<std::string>(sets.begin(), sets.begin() + 3),
            (std::vector<std::string>{"allow-app-meta", "allow-app-meta-recursive", "allow-app-read"}));
  EXPECT_EQ(std::vector<std::string>(sets.end() - 2, sets.end()),
            (std::vector<std::string>{"allow-video-write-recursive", "deny-default"}));
  // The hyphen sorts below the letter c, so the allow-app- names take indexes 0 to 5 and the
  // appcache ones start at 6.
  EXPECT_EQ(sets[6], "allow-appcache-meta");
  // A meta set pairs its commands with the index scope, while a read set uses the plain scope that
  // also covers the directory's entries.
  EXPECT_EQ(fs.permission_sets.at("allow-localdata-meta").permissions,
            (std::vector<std::string>{"read-meta", "scope-localdata-index"}));
  EXPECT_EQ(fs.permission_sets.at("allow-localdata-read").permissions,
            (std::vector<std::string>{"read-all", "scope-localdata"}));
  EXPECT_EQ(fs.permission_sets.at("deny-default").permissions,
            (std::vector<std::string>{"deny-webview-data-linux", "deny-webview-data-windows"}));
  EXPECT_EQ(fs.permission_sets.count("allow-music-read"), 0U);
}

TEST(Manifests, PluginExceptions) {
  const PermissionManifest& analytics = manifest("analytics");
  const std::vector<std::string> a = keys_of(analytics.permissions);
  EXPECT_EQ(a.front(), "allow-alias");
  EXPECT_EQ(a.back(), "deny-ping");
  // A missing deny twin is what denied_only in build_manifest allows for: once it is filled, only
  // the commands it lists get one.
  EXPECT_EQ(analytics.permissions.count("deny-capture"), 0U);

  const PermissionManifest& automation = manifest("automation");
  // The default set names its member with the manifest prefix, but the permission itself is stored
  // without it, so the two spellings must not be mixed up in a lookup.
  EXPECT_EQ(automation.default_set->permissions.front(), "automation:allow-execute");
  EXPECT_EQ(automation.permissions.count("automation:allow-execute"), 0U);
  EXPECT_EQ(automation.permissions.count("allow-execute"), 1U);
  EXPECT_TRUE(manifest("automation-webdriver").default_set->permissions.empty());
  EXPECT_TRUE(manifest("global-shortcut").default_set->permissions.empty());

  // This permission carries only a scope: it names no command and supplies the address patterns
  // that the default set brings in as its last member.
  const Permission& urls = manifest("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands.allow.empty() && urls.commands.deny.empty());
  ASSERT_TRUE(urls.scope.allow);
  EXPECT_EQ(nlohmann::json(*urls.scope.allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  EXPECT_EQ(manifest("opener").default_set->permissions.back(), "allow-default-urls");
  EXPECT_EQ(manifest("dialog").default_set->permissions,
            (std::vector<std::string>{"allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open"}));
  // These permissions must exist and yet be absent from their default sets, so an application has
  // to ask for them by name.
  for (const auto& [name, without] : std::vector<std::pair<std::string, std::string>>{
           {"os", "allow-hostname"}, {"sql", "allow-execute"}, {"opener", "allow-open-path"}}) {
    const auto& members = manifest(name).default_set->permissions;
    EXPECT_EQ(manifest(name).permissions.count(without), 1U) << name;
    EXPECT_EQ(std::count(members.begin(), members.end(), without), 0) << name;
  }
  EXPECT_EQ(manifest("log").permissions.at("allow-log").commands.allow, std::vector<std::string>{"log"});
}

}  // namespace
}  // namespace tidewharf::gui::context
