#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "gui/apps_sync_netns/sync_harness.hpp"
#include "gui/commands/apps/apps_startup.hpp"

namespace tidewharf::testing {
namespace {

using nlohmann::json;

// A start of the desktop program as far as the built-in sources go: its
// settings, then the app catalogue's upkeep.
void start_with(SyncHarness& h, const core::apps::DefaultSourceUrls& urls) {
  auto settings = gui::commands::apps_sync_settings();
  settings.default_urls = urls;
  gui::commands::set_apps_sync_settings(settings);
  h.runtime.run(gui::commands::apps_startup_maintenance(h.runtime.ctx.app));
}

std::optional<core::apps::TemplateSource> stored(SyncHarness& h, const std::string& id) {
  SQLite::Database db = gui::state::open_gui_database(*h.runtime.ctx.app);
  return core::apps::get_template_source(db, id);
}

// The built-in sources over a first start without their settings, what the
// user did meanwhile, and a later start with the settings given.
TEST(AppsSync, BuiltInSourcesTakeTheirAddressOnceItIsSet) {
  const json templates = json::array({{{"type", 1}, {"title", "Web"}, {"image", "nginx:latest"}}});
  const std::string casaos = tar_gz({{"Apps/web/docker-compose.yml",
                                      "services: {web: {image: nginx}}\nx-casaos: {title: {en_us: Web}}\n"}});
  struct Case {
    std::string what;
    std::string id;
    // Between the two starts, with the harness; may be empty.
    std::function<void(SyncHarness&)> user;
    bool set_later = true;
    // The address after the later start (none: no such source), and what
    // a sync of it then records (empty: it imports one template).
    std::function<std::optional<std::string>(SyncHarness&)> url;
    std::string recorded;
  };
  const auto portainer_url = [](SyncHarness& h) { return h.plain.base() + "/templates.json"; };
  const auto casaos_url = [](SyncHarness& h) { return "https://" + h.tls.host() + "/store/apps.git/"; };
  const auto mine = [](SyncHarness& h) { return h.plain.base() + "/mine.json"; };
  const std::vector<Case> cases = {
      {"unset, then set", "portainer-community", nullptr, true, portainer_url, ""},
      {"unset, then set", "casaos-appstore", nullptr, true, casaos_url, ""},
      {"an address the user set stays", "portainer-community",
       [mine](SyncHarness& h) { h.ok("update_template_source", {{"id", "portainer-community"}, {"url", mine(h)}}); },
       true, mine, ""},
      {"a deleted source stays deleted", "portainer-community",
       [](SyncHarness& h) { h.ok("delete_template_source", {{"id", "portainer-community"}}); }, true,
       [](SyncHarness&) { return std::nullopt; }, ""},
      {"no address", "portainer-community", nullptr, false, [](SyncHarness&) { return std::string(); },
       "no address for this source: set TIDEWHARF_PORTAINER_TEMPLATES_URL to its catalogue's address and start the "
       "program again"},
      {"no address", "casaos-appstore", nullptr, false, [](SyncHarness&) { return std::string(); },
       "no address for this source: set TIDEWHARF_CASAOS_APPSTORE_URL to its catalogue's address and start the "
       "program again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what + ": " + c.id);
    SyncHarness h;
    h.plain.route("/templates.json", FeedAnswer{.body = templates.dump()});
    h.plain.route("/mine.json", FeedAnswer{.body = templates.dump()});
    h.tls.route("/store/apps/tar.gz/refs/heads/main", FeedAnswer{.body = casaos});
    start_with(h, {});
    ASSERT_EQ(stored(h, c.id).value().url, "");
    // A sync before the address is there says which setting gives it.
    const auto early = h.sync_one(c.id);
    EXPECT_NE(error_of(early).find(std::string(*core::apps::default_source_setting(c.id))), std::string::npos)
        << error_of(early);
    if (c.user) c.user(h);
    start_with(h, c.set_later ? core::apps::DefaultSourceUrls{casaos_url(h), portainer_url(h)}
                              : core::apps::DefaultSourceUrls{});

    const auto expected = c.url(h);
    const auto row = stored(h, c.id);
    if (!expected) {
      EXPECT_FALSE(row);
      continue;
    }
    ASSERT_TRUE(row);
    EXPECT_EQ(row->url, *expected);
    // A new address leaves what was recorded of the missing one behind.
    EXPECT_EQ(!row->sync_error && !row->last_synced_at, c.recorded.empty());
    const auto frames = h.sync_one(c.id);
    if (c.recorded.empty()) {
      EXPECT_EQ(report_of(frames)["imported"], 1) << error_of(frames);
      EXPECT_FALSE(h.source(c.id).sync_error);
      continue;
    }
    EXPECT_EQ(error_of(frames), "Other error: network error: " + c.recorded);
    EXPECT_EQ(h.source(c.id).sync_error, c.recorded);
    EXPECT_TRUE(h.plain.requests().empty());
    EXPECT_TRUE(h.tls.requests().empty());
  }
}

}  // namespace
}  // namespace tidewharf::testing
