#pragma once

// What the installed-app commands share: the per-project operation guard,
// the check that the app's host is the current one, whether a compose
// project has containers on the current engine, and the conversions of the
// app layer's failures into the front-end's errors.

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <SQLiteCpp/Database.h>
#include <spdlog/logger.h>
#include <boost/asio/awaitable.hpp>

#include "core/apps/compose_executor.hpp"
#include "core/apps/installed_apps.hpp"
#include "gui/commands/apps/apps_host_check.hpp"
#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands {

// Holds "HOST_ID:PROJECT" in the state's busy set until it goes.
class AppOperationGuard {
 public:
  AppOperationGuard(std::shared_ptr<state::Blocking<std::set<std::string>>> busy, std::string key)
      : busy_(std::move(busy)), key_(std::move(key)) {}
  AppOperationGuard(AppOperationGuard&& other) noexcept = default;
  AppOperationGuard& operator=(AppOperationGuard&&) = delete;
  ~AppOperationGuard();

 private:
  std::shared_ptr<state::Blocking<std::set<std::string>>> busy_;
  std::string key_;
};

// Throws CommandError Other "operation already in progress for app project
// NAME" when another operation holds the project.
AppOperationGuard acquire_app_operation_guard(const state::AppState& state, const std::string& host_id,
                                              const std::string& project_name);

// Whether a container of the current engine, in any state, carries the
// project's compose label.
boost::asio::awaitable<bool> compose_project_is_live(const state::AppState& state, const std::string& project_name);

// The row, or CommandError NotFound "installed_app".
core::apps::InstalledApp require_installed_app(std::optional<core::apps::InstalledApp> app);

// The context the executor runs the stored app from; the host's data root
// is read from its settings row (CommandError Other "app data root missing
// for host ID" without one).
core::apps::AppComposeContext build_app_compose_context(SQLite::Database& db, const core::apps::InstalledApp& app);

// A connection of its own for one blocking step, opened on the blocking
// pool; kept open by the holder across waits where an operation needs it.
boost::asio::awaitable<std::shared_ptr<SQLite::Database>> open_app_db(const CommandContext& ctx);

// The app layer's failures (refusals, database and core errors) as
// CommandError Other with their texts; a CommandError passes as it is.
[[noreturn]] void rethrow_app_failure(std::exception_ptr failure);

template <class F>
auto app_step(F&& work) -> decltype(work()) {
  try {
    return work();
  } catch (...) {
    rethrow_app_failure(std::current_exception());
  }
}

// The logger of the app commands.
const std::shared_ptr<spdlog::logger>& apps_log();

}  // namespace tidewharf::gui::commands
