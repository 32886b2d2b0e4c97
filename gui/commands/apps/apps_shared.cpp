/*
 * Helpers that the installed-app commands build on: a guard that keeps two operations off one
 * compose project, a live check against the engine, row and context loading, and error conversion.
 * The guard works on a set of keys shared through the application state, adding its key when
 * acquired and erasing it when destroyed. Database steps go through app_step, whose failures end
 * in rethrow_app_failure.
 */
#include "gui/commands/apps/apps_shared.hpp"

#include <nlohmann/json.hpp>

#include "core/apps/install_plan.hpp"
#include "core/async/blocking.hpp"
#include "core/db/db_error.hpp"
#include "core/engine/engine_call.hpp"
#include "core/error/command_error.hpp"
#include "core/error/core_api_error.hpp"
#include "gui/state/engine_handles.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands {

using core::error::CommandError;

// A moved-from guard has a null busy_ and does nothing, so the key is erased once, by the guard
// that last held it.
AppOperationGuard::~AppOperationGuard() {
  if (!busy_) return;
  std::lock_guard lock(busy_->mutex);
  busy_->value.erase(key_);
}

AppOperationGuard acquire_app_operation_guard(const state::AppState& state, const std::string& host_id,
                                              const std::string& project_name) {
  std::string key = host_id + ":" + project_name;
  {
    std::lock_guard lock(state.app_operations->mutex);
    // insert reports false when the key is already there, for example "local:blog" during a
    // running uninstall. Throwing here creates no guard, so the other operation's key stays in
    // place.
    if (!state.app_operations->value.insert(key).second) {
      throw CommandError::other("operation already in progress for app project " + project_name);
    }
  }
  return AppOperationGuard(state.app_operations, std::move(key));
}

boost::asio::awaitable<bool> compose_project_is_live(const state::AppState& state, const std::string& project_name) {
  core::engine::EngineClient engine = co_await state::current_docker_with_context(state);
  core::engine::Target target("/containers/json");
  target.flag("all", true).flag("size", false);
  // Asks for any container that has the label at all; the loop then compares the value exactly, so
  // "blog2" does not count as "blog".
  target.query("filters", core::engine::filters_text({{"label", {"com.docker.compose.project"}}}));
  core::engine::EngineRequest request{.method = "GET", .target = target.str()};
  nlohmann::json containers;
  try {
    containers = co_await core::engine::docker_json(engine, std::move(request));
  } catch (const core::error::CoreApiError& e) {
    throw CommandError::other(e.what());
  }
  if (!containers.is_array()) co_return false;
  for (const auto& container : containers) {
    const auto labels = container.find("Labels");
    if (labels == container.end() || !labels->is_object()) continue;
    const auto project = labels->find("com.docker.compose.project");
    if (project != labels->end() && project->is_string() && project->get<std::string>() == project_name) co_return true;
  }
  co_return false;
}

// Takes the optional by value so that the row can be moved out to the caller.
core::apps::InstalledApp require_installed_app(std::optional<core::apps::InstalledApp> app) {
  if (!app) throw CommandError(CommandError::Kind::NotFound, "installed_app");
  return std::move(*app);
}

core::apps::AppComposeContext build_app_compose_context(SQLite::Database& db, const core::apps::InstalledApp& app) {
  // Only the data root comes from the host's settings; the compose texts, project name and
  // environment are those stored with the app.
  const auto settings = app_step([&] { return core::apps::get_host_app_settings_row(db, app.host_id); });
  if (!settings) throw CommandError::other("app data root missing for host " + app.host_id);
  return {.host_id = app.host_id,
          .project_name = app.project_name,
          .compose_yaml = app.compose_yaml,
          .override_yaml = app.override_yaml,
          .apps_data_root = settings->apps_data_root,
          .env = app.env};
}

boost::asio::awaitable<std::shared_ptr<SQLite::Database>> open_app_db(const CommandContext& ctx) {
  auto opening = [app = ctx.app] { return std::make_shared<SQLite::Database>(state::open_gui_database(*app)); };
  co_return co_await core::async::run_blocking(std::move(opening));
}

// Rethrows so that the handlers can sort the failure by type. A CommandError keeps its kind, so
// NotFound does not turn into Other; a type without a handler here leaves the function unchanged.
void rethrow_app_failure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const CommandError&) {
    throw;
  } catch (const core::apps::AppLifecycleError& e) {
    throw CommandError::other(e.what());
  } catch (const core::db::DbError& e) {
    throw CommandError::other(e.what());
  } catch (const SQLite::Exception& e) {
    throw CommandError::other(e.what());
  } catch (const core::error::CoreApiError& e) {
    throw CommandError::other(e.what());
  }
}

const std::shared_ptr<spdlog::logger>& apps_log() {
  // Created on the first call, and initialised once even if several threads arrive together.
  static const auto log = platform::module_logger("tidewharf_lib::commands::apps");
  return log;
}

}  // namespace tidewharf::gui::commands
