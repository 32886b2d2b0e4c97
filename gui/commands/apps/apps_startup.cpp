#include "gui/commands/apps/apps_startup.hpp"

#include <optional>

#include <SQLiteCpp/Database.h>

#include "core/apps/default_sources.hpp"
#include "core/apps/installed_apps.hpp"
#include "core/apps/renormalize.hpp"
#include "core/async/blocking.hpp"
#include "gui/commands/apps/apps_sync.hpp"
#include "gui/state/app_state.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands {

namespace {

const std::shared_ptr<spdlog::logger>& apps_startup_log() {
  static const auto log = platform::module_logger("tidewharf_lib");
  return log;
}

void run_apps_maintenance(const shell::AppHandle& app) {
  std::optional<SQLite::Database> db;
  try {
    db.emplace(state::open_gui_database(app));
  } catch (const std::exception& e) {
    apps_startup_log()->warn("apps: open_app_db failed: {}", e.what());
    return;
  }
  // A default seeded once is never seeded again: one the user deleted,
  // edited or disabled stays as the user left it.
  try {
    (void)core::apps::seed_default_sources(*db, apps_sync_settings().default_urls);
  } catch (const std::exception& e) {
    apps_startup_log()->warn("apps: seed_default_sources failed: {}", e.what());
  }
  try {
    const auto outcome = core::apps::renormalize_stale_templates(*db);
    apps_startup_log()->info("apps: renormalized stale templates (upgraded={}, deferred={})", outcome.upgraded,
                             outcome.deferred);
  } catch (const std::exception& e) {
    apps_startup_log()->warn("apps: renormalize_stale_templates failed: {}", e.what());
  }
  try {
    (void)core::apps::recover_interrupted_deploys(*db);
  } catch (const std::exception& e) {
    apps_startup_log()->warn("apps: recovery_scan failed: {}", e.what());
  }
}

}  // namespace

boost::asio::awaitable<void> apps_startup_maintenance(std::shared_ptr<shell::AppHandle> app) {
  co_await core::async::run_blocking([app] {
    run_apps_maintenance(*app);
    return true;
  });
}

}  // namespace tidewharf::gui::commands
