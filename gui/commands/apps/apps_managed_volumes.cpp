/*
 * Answers which engine volumes belong to an installed app. The command loads the app's row by id,
 * checks that its host is the current one, and takes the declared volume names from its override
 * text. Only then does it ask the engine for the volumes labelled with the project, and
 * managed_volumes_of narrows that list by name before it is written as JSON.
 */
#include "gui/commands/apps/apps_managed_volumes.hpp"

#include "core/apps/install_plan.hpp"
#include "core/apps/installed_apps.hpp"
#include "core/error/core_api_error.hpp"
#include "core/volume/volume_ops.hpp"
#include "gui/commands/apps/apps_db.hpp"
#include "gui/commands/apps/apps_host_check.hpp"
#include "gui/commands/args.hpp"
#include "gui/state/engine_handles.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_APPS_MANAGED_VOLUME_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::gui::commands {

using core::error::CommandError;

// With project "web" and the managed name "data", "web_data" is kept, while "web_data_old" leaves
// "data_old", which is not in the set, and is dropped. Input that is not an array gives an empty
// list.
std::vector<AppManagedVolume> managed_volumes_of(const nlohmann::json& engine_volumes, const std::string& project,
                                                 const std::set<std::string>& managed_names) {
  const std::string prefix = project + "_";
  std::vector<AppManagedVolume> kept;
  if (!engine_volumes.is_array()) return kept;
  for (const auto& volume : engine_volumes) {
    // An entry without a text name is passed over rather than failing the whole listing.
    const auto name = volume.find("Name");
    if (name == volume.end() || !name->is_string()) continue;
    const std::string& text = name->get_ref<const std::string&>();
    // The engine's label filter chose the project; the name must be the
    // project's own volume of a name the app declared.
    if (!text.starts_with(prefix) || !managed_names.contains(text.substr(prefix.size()))) continue;
    AppManagedVolume entry{.name = text};
    if (const auto created = volume.find("CreatedAt"); created != volume.end() && created->is_string()) {
      entry.created_at = created->get<std::string>();
    }
    kept.push_back(std::move(entry));
  }
  return kept;
}

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::apps_volumes_wrappers {

boost::asio::awaitable<std::string> list_app_managed_volumes(const CommandContext& ctx, Invocation& inv) {
  auto id = required_arg<std::string>(inv.args(), inv.name(), "id");
  auto reading = [id](SQLite::Database& db) {
    auto app = core::apps::get_installed_app(db, id);
    // An unknown id ends the command here, before any host or engine is looked at.
    if (!app) throw CommandError(CommandError::Kind::NotFound, "installed_app");
    return std::move(*app);
  };
  const core::apps::InstalledApp app = co_await with_catalog_db(ctx, reading);
  // Must precede the listing: another host's engine could hold a project of the same name, and its
  // volumes would be shown as this app's.
  co_await ensure_app_host_matches(ctx.state, app.host_id);
  const std::set<std::string> names = core::apps::compose_yaml_volume_names(app.override_yaml);
  // Nothing declared: the engine is not asked.
  if (names.empty()) co_return std::string("[]");
  core::engine::EngineClient client = co_await state::current_docker_with_context(ctx.state);
  // The engine narrows by Compose's project label; the name test follows on what it returns.
  core::volume::VolumeCall call{core::volume::VolumeCall::List{
      ipc::FilterSet{{"label", {"com.docker.compose.project=" + app.project_name}}}}};
  std::optional<nlohmann::json> volumes;
  try {
    volumes = co_await core::volume::handle_volume_ipc_call(std::move(call), client);
  } catch (const core::error::CoreApiError& e) {
    // The engine's failure reaches the front-end as an "Other" error with its message unchanged.
    throw CommandError::other(e.what());
  }
  co_return json::to_text(managed_volumes_of(*volumes, app.project_name, names));
}

}  // namespace tidewharf::gui::commands::apps_volumes_wrappers
