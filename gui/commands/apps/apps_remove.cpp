/*
 * Takes an installed app out of the program, either by discarding a failed deployment or by
 * uninstalling one. Both paths load the row, claim the project through the operation guard, check
 * the host, build the compose context, run a compose down over a command session and delete the
 * row last, so an error thrown earlier leaves the app listed. They differ in strictness: a discard
 * logs a failed down and goes on, an uninstall stops unless nothing of the project is left.
 * Database work runs in lambdas on the blocking pool, which capture copies rather than references.
 */
#include "gui/commands/apps/apps_remove.hpp"

#include <memory>
#include <optional>
#include <set>
#include <utility>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "core/apps/install_plan.hpp"
#include "core/apps/installed_apps.hpp"
#include "core/async/blocking.hpp"
#include "core/engine/engine_call.hpp"
#include "core/error/command_error.hpp"
#include "gui/commands/apps/apps_shared.hpp"
#include "gui/commands/apps/apps_target.hpp"
#include "gui/commands/args.hpp"
#include "gui/state/engine_handles.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::commands {

namespace apps = core::apps;
using core::error::CommandError;

namespace {

// The row together with the connection it was read from, so that a caller can go on reading
// through it and then drop it with db.reset() before slow work.
struct LoadedAppRow {
  apps::InstalledApp row;
  std::shared_ptr<SQLite::Database> db;
};

// Throws CommandError NotFound for an unknown id: the lookup runs inside app_step, which converts
// database failures, and require_installed_app then rejects an empty result.
boost::asio::awaitable<LoadedAppRow> load_app_row(const CommandContext& ctx, const std::string& app_id) {
  std::shared_ptr<SQLite::Database> db = co_await open_app_db(ctx);
  auto reading = [db, app_id] {
    return require_installed_app(app_step([&] { return apps::get_installed_app(*db, app_id); }));
  };
  apps::InstalledApp row = co_await core::async::run_blocking(std::move(reading));
  co_return LoadedAppRow{std::move(row), std::move(db)};
}

boost::asio::awaitable<apps::AppComposeContext> app_compose_context_of(std::shared_ptr<SQLite::Database> db,
                                                                  const apps::InstalledApp& row) {
  // The lambda gets its own copy of the row and a share of the connection, so both stay alive on
  // the pool thread whatever the caller does with its own.
  auto building = [db, row] { return build_app_compose_context(*db, row); };
  co_return co_await core::async::run_blocking(std::move(building));
}

// Opens a fresh connection, because the callers have released theirs before the compose run by the
// time they get here.
boost::asio::awaitable<void> delete_app_row(const CommandContext& ctx, const std::string& app_id) {
  auto deleting = [app = ctx.app, app_id] {
    SQLite::Database db = state::open_gui_database(*app);
    app_step([&] { (void)apps::delete_installed_app_row(db, app_id, {}); });
    return true;
  };
  co_await core::async::run_blocking(std::move(deleting));
}

// For project "blog" the filter asks for the label com.docker.compose.project=blog, which compose
// puts on the containers and networks it creates.
std::string app_label_filter(const std::string& project) {
  return core::engine::filters_text({{"label", {"com.docker.compose.project=" + project}}});
}

// Whether a container (in any state) or a network carries the project's label.
boost::asio::awaitable<bool> project_has_leftovers(const CommandContext& ctx, const std::string& project) {
  core::engine::EngineClient engine = co_await state::current_docker_with_context(ctx.state);
  const std::string filters = app_label_filter(project);
  core::engine::Target containers("/containers/json");
  // Without "all" the engine lists running containers only, and a stopped one left behind would be
  // missed.
  containers.flag("all", true).flag("size", false).query("filters", filters);
  core::engine::Target networks("/networks");
  networks.query("filters", filters);
  for (const auto* target : {&containers, &networks}) {
    core::engine::EngineRequest request{.method = "GET", .target = target->str()};
    nlohmann::json listed;
    try {
      listed = co_await core::engine::docker_json(engine, std::move(request));
    } catch (const core::error::CoreApiError& e) {
      throw CommandError::other(e.what());
    }
    // The first non-empty list settles it, so networks are asked for only when no container was
    // found. An engine error throws instead of counting as "nothing left", which keeps the
    // uninstall from going on without an answer.
    if (listed.is_array() && !listed.empty()) co_return true;
  }
  co_return false;
}

// Text for the refusal message: the names "cache" and "data" give {"cache", "data"}, an empty set
// gives {}. The set's ordering keeps the text stable.
std::string managed_names_text(const std::set<std::string>& names) {
  std::string out = "{";
  for (const auto& name : names) {
    // Length 1 means only the opening brace is there, so the first name gets no comma before it.
    if (out.size() > 1) out += ", ";
    out += "\"" + name + "\"";
  }
  return out + "}";
}

// Every chosen volume must be one the app's override declares, named and
// labelled for its project; nothing is changed before all pass.
boost::asio::awaitable<void> check_owned_volumes(const CommandContext& ctx, const apps::InstalledApp& row,
                                                 const std::vector<std::string>& names) {
  const std::set<std::string> managed = apps::compose_yaml_volume_names(row.override_yaml);
  const std::string prefix = row.project_name + "_";
  core::engine::EngineClient engine = co_await state::current_docker_with_context(ctx.state);
  for (const auto& name : names) {
    nlohmann::json volume;
    // The failure is carried out of the handler as text, so that the handler stays short and the
    // error is raised with the volume's name in front.
    std::optional<std::string> failure;
    try {
      core::engine::EngineRequest request{.method = "GET", .target = core::engine::named_target("/volumes", name).str()};
      volume = co_await core::engine::docker_json(engine, std::move(request));
    } catch (const core::error::CoreApiError& e) {
      failure = e.what();
    }
    if (failure) throw CommandError::other("inspect volume " + name + ": " + *failure);
    std::optional<std::string> label;
    if (const auto labels = volume.find("Labels"); labels != volume.end() && labels->is_object()) {
      if (const auto found = labels->find("com.docker.compose.project"); found != labels->end() && found->is_string()) {
        label = found->get<std::string>();
      }
    }
    // All three must agree. For project "blog" the volume "blog_data" passes if its label is
    // "blog" and the override declares "data". A missing label is an empty optional, which never
    // equals the project name. The prefix test has to come before substr, which throws when the
    // name is shorter than the prefix.
    const bool owned = label == row.project_name && name.starts_with(prefix) &&
                       managed.contains(name.substr(prefix.size()));
    if (!owned) {
      throw CommandError::other("refusing to delete volume " + name + ": not owned by app " + row.id +
                                " (project=" + label.value_or("<unset>") + ", expected compose project=" +
                                row.project_name + ", managed names=" + managed_names_text(managed) + ")");
    }
  }
}

// Tries each volume in turn and collects failures as "name: reason" instead of stopping, so one
// volume that cannot be removed does not keep the others. Failing to get the engine client is
// outside the try and does end the operation.
boost::asio::awaitable<std::vector<std::string>> remove_app_volumes(const CommandContext& ctx,
                                                                const std::vector<std::string>& names) {
  std::vector<std::string> errors;
  core::engine::EngineClient engine = co_await state::current_docker_with_context(ctx.state);
  for (const auto& name : names) {
    std::optional<std::string> failure;
    try {
      core::engine::Target target = core::engine::named_target("/volumes", name);
      // Without force the engine's refusal to remove a volume, for instance one still in use,
      // comes back as an error and is reported.
      target.flag("force", false);
      core::engine::EngineRequest request{.method = "DELETE", .target = target.str()};
      co_await core::engine::docker_json(engine, std::move(request));
    } catch (const core::error::CoreApiError& e) {
      failure = e.what();
    }
    if (!failure) continue;
    apps_log()->warn("failed to remove volume {}: {}", name, *failure);
    errors.push_back(name + ": " + *failure);
  }
  co_return errors;
}

}  // namespace

// Matches phrases anywhere in the text, ignoring ASCII case: "No such service: web" counts. The
// phrases are broad, so uninstall_app also asks the engine through project_has_leftovers before it
// believes a match.
bool is_not_found_error(const std::string& display_text) {
  std::string lower = display_text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const char* phrase : {"no resource found", "no resources found", "no such service", "not found"}) {
    if (lower.find(phrase) != std::string::npos) return true;
  }
  return false;
}

boost::asio::awaitable<void> discard_failed_app(const CommandContext& ctx, std::string app_id) {
  LoadedAppRow loaded = co_await load_app_row(ctx, app_id);
  const apps::InstalledApp& row = loaded.row;
  // Checked before the guard is taken and before anything is touched, so an app in another state
  // is refused without side effects.
  if (row.status != "failed") throw CommandError::other("only failed apps can be discarded");
  // Held in the coroutine's frame until it ends, across every wait below, so a second operation on
  // the same host and project is refused meanwhile.
  const AppOperationGuard guard = acquire_app_operation_guard(ctx.state, row.host_id, row.project_name);
  co_await ensure_app_host_matches(ctx.state, row.host_id);
  const apps::AppComposeContext context = co_await app_compose_context_of(loaded.db, row);
  // Gives up this coroutine's hold on the connection, so it is not kept open during the compose
  // run; delete_app_row opens another.
  loaded.db.reset();

  // Best effort: whatever stops the project coming down, the row goes.
  std::optional<std::string> down_failure;
  // Stays empty when the session cannot be opened; the down is then skipped and the row is still
  // deleted.
  std::optional<AppComposeTarget> target;
  try {
    target = co_await open_remote_command_session(ctx, row.host_id);
  } catch (const std::exception& e) {
    down_failure = std::string("compose down failed: ") + e.what();
  }
  if (target) {
    try {
      co_await preflight_target(*target, context);
      co_await run_target(*target, context, apps::AppComposeAction::Down);
    } catch (const std::exception& e) {
      down_failure = std::string("compose down failed: ") + e.what();
    }
    // Reached whether preflight or the down failed or both worked, since the handler above only
    // records the text. It stands outside the handler because a coroutine may not co_await inside
    // a catch block.
    co_await close_command_session(*target);
  }
  if (down_failure) apps_log()->warn("apps: compose down failed while discarding failed app {}: {}", row.id, *down_failure);
  co_await delete_app_row(ctx, row.id);
}

boost::asio::awaitable<UninstallAppResult> uninstall_app(const CommandContext& ctx, ipc::UninstallAppInput input) {
  LoadedAppRow loaded = co_await load_app_row(ctx, input.id);
  const apps::InstalledApp& row = loaded.row;
  const AppOperationGuard guard = acquire_app_operation_guard(ctx.state, row.host_id, row.project_name);
  co_await ensure_app_host_matches(ctx.state, row.host_id);
  // Forgetting deletes just the row: no compose down runs and delete_volume_ids is not looked at.
  // The guard and the host check above still apply.
  if (input.force_forget) {
    auto forgetting = [db = loaded.db, id = row.id] {
      app_step([&] { (void)apps::delete_installed_app_row(*db, id, {}); });
      return true;
    };
    co_await core::async::run_blocking(std::move(forgetting));
    co_return UninstallAppResult{};
  }
  const apps::AppComposeContext context = co_await app_compose_context_of(loaded.db, row);
  loaded.db.reset();
  // Comes before the down, so a volume the app does not own is refused while the project is still
  // untouched.
  if (!input.delete_volume_ids.empty()) co_await check_owned_volumes(ctx, row, input.delete_volume_ids);

  AppComposeTarget target = co_await open_remote_command_session(ctx, row.host_id);
  std::optional<std::string> failure;
  try {
    co_await preflight_target(target, context);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // A preflight failure ends the uninstall whatever its text says. Only a failure of the down
  // itself may be read as "nothing was there", which is why the two steps have separate try
  // blocks.
  if (failure) {
    co_await close_command_session(target);
    throw CommandError::other(*failure);
  }
  try {
    co_await run_target(target, context, apps::AppComposeAction::Down);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  co_await close_command_session(target);
  if (failure) {
    // A down that found nothing counts as done once nothing of the project is left.
    if (!is_not_found_error(*failure)) throw CommandError::other(*failure);
    // The original failure is reported, not the leftovers. A down ending in "no such service" with
    // one stopped container still labelled for the project throws that text and keeps the row;
    // with no container and no network left, the uninstall goes on.
    if (co_await project_has_leftovers(ctx, row.project_name)) throw CommandError::other(*failure);
  }

  UninstallAppResult result;
  // Runs after the down, because the engine will not remove a volume that a container still uses.
  // Volumes that fail are returned in the result and do not keep the row from being deleted.
  if (!input.delete_volume_ids.empty()) result.volume_delete_errors = co_await remove_app_volumes(ctx, input.delete_volume_ids);
  co_await delete_app_row(ctx, row.id);
  co_return result;
}

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::apps_wrappers {

// Answers the JSON text null, as there is no result to report. The commands:: prefix is needed,
// since the bare name would find this wrapper.
boost::asio::awaitable<std::string> discard_failed_app(const CommandContext& ctx, Invocation& inv) {
  auto id = required_arg<std::string>(inv.args(), inv.name(), "id");
  co_await commands::discard_failed_app(ctx, std::move(id));
  co_return "null";
}

boost::asio::awaitable<std::string> uninstall_app(const CommandContext& ctx, Invocation& inv) {
  auto input = required_arg<ipc::UninstallAppInput>(inv.args(), inv.name(), "input");
  const UninstallAppResult result = co_await commands::uninstall_app(ctx, std::move(input));
  co_return json::to_text(result);
}

}  // namespace tidewharf::gui::commands::apps_wrappers
