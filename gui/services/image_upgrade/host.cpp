/*
 * Takes a check from a watch's host id to an engine it can ask. The id first becomes a saved
 * target, read through the caller's connection; resolving that target is a separate step that
 * needs no database handle from the caller. The resolver gets its environment from the app state
 * and from the WSL2 steps, which carry copies of the control.
 */
#include "gui/services/image_upgrade/host.hpp"

#include <filesystem>
#include <functional>
#include <optional>

#include "core/error/command_error.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "gui/services/wsl_endpoint.hpp"

namespace tidewharf::gui::services::image_upgrade {

namespace asio = boost::asio;
namespace hr = core::host_resolver;

asio::awaitable<std::uint16_t> ImageUpgradeWsl2Control::start_daemon() const {
  // The copy lives in the coroutine frame, so nothing after the first suspension reads this
  // object.
  const state::AppState state = state_;
  std::optional<std::string> failure;
  try {
    co_return co_await start_managed_wsl_daemon(state);
  } catch (const core::error::CommandError& e) {
    failure = e.what();
  }
  throw ipc::Wsl2StartError("wsl2 daemon: " + *failure);
}

asio::awaitable<core::wsl::WslEndpointLookup> ImageUpgradeWsl2Control::daemon_port() const {
  const state::AppState state = state_;
  co_return co_await wsl2_daemon_port(state);
}

ipc::Wsl2DaemonSteps ImageUpgradeWsl2Control::steps() const {
  ipc::Wsl2DaemonSteps steps;
  // Both steps hold their own copy of the control and stay usable after the one they came from is
  // gone.
  steps.daemon_port = [control = *this] { return control.daemon_port(); };
  steps.start_daemon = [control = *this] { return control.start_daemon(); };
  return steps;
}

hr::HostTarget load_host_target(const shell::AppHandle& app, SQLite::Database& db, const std::string& host_id) {
  std::filesystem::path data_dir;
  try {
    data_dir = app.app_data_dir();
  } catch (const shell::ShellPathError& e) {
    throw HostTargetError(std::string("app_data_dir: ") + e.what());
  }
  try {
    return hr::load_host_connection_from_db(data_dir, db, host_id);
  } catch (const hr::HostResolveError& e) {
    throw HostTargetError(e.what());
  }
}

asio::awaitable<hr::CallEngine> resolve_upgrade_host(const ImageUpgradeWsl2Control& control,
                                                     const hr::HostTarget& target,
                                                     core::engine_cache::EngineCache& engines) {
  const auto app = control.app();
  // The folder is looked up when the resolver asks for it. The cache is passed by pointer and has
  // to outlive the call.
  const hr::AppHandle handle{[app] { return app->app_data_dir(); }, &engines};
  const std::function<hr::HostResolverEnv(const std::filesystem::path&)> make_env =
      [&control](const std::filesystem::path&) { return ipc::gui_resolver_env(control.state(), control.steps()); };
  // Awaited here rather than handed on, so that handle and make_env stay alive until the resolver
  // is done.
  co_return co_await hr::resolve_host_for_image_upgrade(handle, target, make_env);
}

}  // namespace tidewharf::gui::services::image_upgrade
