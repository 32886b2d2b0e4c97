#include "gui/commands/apps/apps_startup.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/apps/installed_apps.hpp"
#include "core/apps/template_store.hpp"
#include "gui/commands/apps/apps_sync.hpp"
#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "gui/lifecycle/lifecycle_test_support.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui::commands {
namespace {

using lifecycle::test_support::CapturedLog;

bool has_line(const CapturedLog& log, const std::string& line) {
  const auto lines = log.lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(AppsStartup, FailsInterruptedDeploysAndLogsWithoutADatabase) {
  const tidewharf::testing::TempDir dir;
  core::db::run_db_migrations(dir / "tidewharf.db");
  {
    SQLite::Database db = core::db::open_database(dir / "tidewharf.db");
    core::apps::insert_installed_app(db, {.id = "a1", .host_id = "LOCALHOST", .project_name = "blog",
                                          .template_external_id = "web", .template_name = "Web",
                                          .template_content_hash = "h", .compose_yaml = "services: {}\n",
                                          .config_json = "{}"});
  }
  CapturedLog log({"tidewharf_lib"});
  tidewharf::testing::run_async(
      apps_startup_maintenance(std::make_shared<tidewharf::testing::RecordingAppHandle>(dir.path(), std::nullopt)));
  SQLite::Database db = core::db::open_database(dir / "tidewharf.db");
  const auto row = core::apps::get_installed_app(db, "a1");
  EXPECT_EQ(row->status, "failed");
  EXPECT_EQ(row->last_error, "deploy interrupted; recovery scan marked failed");
  EXPECT_TRUE(has_line(log, "info|tidewharf_lib|apps: renormalized stale templates (upgraded=0, deferred=0)"));

  // Without a data folder the task logs and ends.
  tidewharf::testing::run_async(
      apps_startup_maintenance(std::make_shared<tidewharf::testing::RecordingAppHandle>(std::nullopt, std::nullopt)));
  const auto lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("warning|tidewharf_lib|apps: open_app_db failed: ") &&
           line.find("Failed to get app data dir") != std::string::npos;
  }));
}

TEST(AppsStartup, SeedsTheBuiltInSourcesOnceFromTheSettings) {
  const tidewharf::testing::TempDir dir;
  core::db::run_db_migrations(dir / "tidewharf.db");
  const AppsSyncSettings before = apps_sync_settings();
  AppsSyncSettings settings = before;
  settings.default_urls = {"https://store.example/casa", "https://store.example/templates.json"};
  set_apps_sync_settings(settings);
  const auto app = std::make_shared<tidewharf::testing::RecordingAppHandle>(dir.path(), std::nullopt);
  tidewharf::testing::run_async(apps_startup_maintenance(app));
  {
    SQLite::Database db = core::db::open_database(dir / "tidewharf.db");
    const auto sources = core::apps::list_template_sources_rows(db);
    ASSERT_EQ(sources.size(), 2u);
    const auto casa = core::apps::get_template_source(db, "casaos-appstore");
    const auto portainer = core::apps::get_template_source(db, "portainer-community");
    ASSERT_TRUE(casa && portainer);
    EXPECT_EQ(*casa, (core::apps::TemplateSource{.id = "casaos-appstore", .name = "CasaOS App Store",
                                                 .kind = "external", .url = "https://store.example/casa",
                                                 .format = "casaos", .enabled = false}));
    EXPECT_EQ(portainer->url, "https://store.example/templates.json");
    EXPECT_EQ(portainer->format, "portainer-v2");
    EXPECT_TRUE(portainer->enabled);
    // The user deletes one and renames the other.
    core::apps::delete_template_source_row(db, "casaos-appstore");
    auto renamed = *portainer;
    renamed.name = "Mine";
    core::apps::upsert_template_source(db, renamed);
  }
  tidewharf::testing::run_async(apps_startup_maintenance(app));
  set_apps_sync_settings(before);
  SQLite::Database db = core::db::open_database(dir / "tidewharf.db");
  const auto sources = core::apps::list_template_sources_rows(db);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].name, "Mine");
}

}  // namespace
}  // namespace tidewharf::gui::commands
