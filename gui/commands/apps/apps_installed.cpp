/*
 * Answers the app list, the per-host settings and the proposed data root as JSON text. The list
 * and settings commands read their arguments first, then hand with_catalog_db a lambda that owns
 * copies of them and does the database work. The data root proposal goes another way: it looks at
 * the kind of the current connection and gathers only what that kind needs, the home folder or the
 * SSH user, before the path is proposed.
 */
#include "gui/commands/apps/apps_installed.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <variant>

#include "core/apps/data_root_proposal.hpp"
#include "core/apps/installed_apps.hpp"
#include "core/host_resolver/host_store.hpp"
#include "gui/commands/apps/apps_db.hpp"
#include "gui/commands/apps/apps_target.hpp"
#include "gui/commands/args.hpp"
#include "gui/plugins/base_dirs.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::commands::apps_installed_wrappers {

namespace apps = core::apps;
namespace hr = core::host_resolver;
using core::error::CommandError;

namespace {

// The login user of the saved host, or none when it is reached otherwise
// than over SSH. A failure to load the host is the command's failure.
std::optional<std::string> ssh_user_of_host(const shell::AppHandle& app, const std::string& host_id) {
  const hr::HostTarget target = load_app_host(app, host_id);
  // Only a remote target has a user name; get_default_data_root turns the empty result into an
  // error.
  if (const auto* remote = std::get_if<hr::RemoteTarget>(&target)) return remote->row.username;
  return std::nullopt;
}

// The proposal of this machine's own engines lies in the user's home folder.
std::string home_folder(const shell::AppHandle& app) {
  auto home = plugins::base_directory(plugins::BaseDirectory::Home, app);
  if (!home) throw CommandError::other("Failed to get home dir: HOME is not set");
  return home->string();
}

}  // namespace

Answer list_installed_apps(const CommandContext& ctx, Invocation& inv) {
  auto host_id = optional_arg<std::string>(inv.args(), inv.name(), "hostId");
  // hostId may be left out, and the empty optional is then passed on to the query.
  auto work = [host_id](SQLite::Database& db) { return json::to_text(apps::query_installed_apps(db, host_id)); };
  co_return co_await with_catalog_db(ctx, work);
}

Answer get_host_app_settings(const CommandContext& ctx, Invocation& inv) {
  auto host_id = required_arg<std::string>(inv.args(), inv.name(), "hostId");
  auto work = [host_id](SQLite::Database& db) {
    return json::to_text(apps::get_host_app_settings_row(db, host_id));
  };
  co_return co_await with_catalog_db(ctx, work);
}

Answer set_host_app_settings(const CommandContext& ctx, Invocation& inv) {
  auto host_id = required_arg<std::string>(inv.args(), inv.name(), "hostId");
  auto root = required_arg<std::string>(inv.args(), inv.name(), "appsDataRoot");
  auto confirmed = required_arg<bool>(inv.args(), inv.name(), "confirmed");
  auto work = [host_id, root, confirmed](SQLite::Database& db) {
    apps::upsert_host_app_settings(db, host_id, root, confirmed);
    // There is nothing to return, so the answer is the JSON text null.
    return std::string("null");
  };
  co_return co_await with_catalog_db(ctx, work);
}

Answer get_default_data_root(const CommandContext& ctx, Invocation& inv) {
  auto host_id = required_arg<std::string>(inv.args(), inv.name(), "hostId");
  const state::DockerClient client = co_await state::current_docker_client(ctx.state);
  using Kind = state::DockerClient::Kind;
  const Kind kind = client.kind();
  std::string home;
  std::optional<std::string> ssh_user;
  // For other kinds home stays empty, so a missing HOME cannot fail a remote host's proposal.
  if (kind == Kind::Local || kind == Kind::Wsl2) home = home_folder(*ctx.app);
  if (kind == Kind::Remote) {
    // The saved host named by the call, not the current connection's.
    auto loading = [app = ctx.app, host_id] { return ssh_user_of_host(*app, host_id); };
    // The lambda holds its own handle and host id, so it does not depend on this coroutine's
    // variables.
    ssh_user = co_await core::async::run_lookup(std::move(loading));
    // Reached when the connection is remote but the saved host named by the call is not.
    if (!ssh_user) throw CommandError::other("current Docker client is remote but app host is not an SSH host");
  }
  co_return json::to_text(apps::proposed_apps_data_root(kind, home, ssh_user));
}

}  // namespace tidewharf::gui::commands::apps_installed_wrappers
