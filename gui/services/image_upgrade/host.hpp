#pragma once

// Where a watch's check reaches its host: the host's saved target, read
// through the caller's connection, then an engine for it. A host that runs
// on the program's own WSL2 engine is reached through
// ImageUpgradeWsl2Control; an SSH host through the state's forwards.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <SQLiteCpp/Database.h>
#include <boost/asio/awaitable.hpp>

#include "core/engine_cache/engine_cache.hpp"
#include "core/host_resolver/call_engine.hpp"
#include "core/host_resolver/host_store.hpp"
#include "core/wsl/endpoint.hpp"
#include "gui/ipc/context.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::services::image_upgrade {

// The program's own WSL2 engine as a check reaches it. Each operation works
// on copies of the handles it holds.
class ImageUpgradeWsl2Control {
 public:
  ImageUpgradeWsl2Control(std::shared_ptr<shell::AppHandle> app, state::AppState state)
      : app_(std::move(app)), state_(std::move(state)) {}

  // Starts the managed daemon and answers its port. Throws
  // ipc::Wsl2StartError "wsl2 daemon: <cause>".
  boost::asio::awaitable<std::uint16_t> start_daemon() const;
  // Where the managed daemon answers, as the engine's state tells it.
  boost::asio::awaitable<core::wsl::WslEndpointLookup> daemon_port() const;

  // The two operations as the resolver's environment takes them.
  ipc::Wsl2DaemonSteps steps() const;
  const state::AppState& state() const { return state_; }
  const std::shared_ptr<shell::AppHandle>& app() const { return app_; }

 private:
  std::shared_ptr<shell::AppHandle> app_;
  state::AppState state_;
};

// Why a host's saved target could not be read: "app_data_dir: <cause>", or
// the saved-host store's text.
class HostTargetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The saved target of the host id, through the caller's connection. Throws
// HostTargetError.
core::host_resolver::HostTarget load_host_target(const shell::AppHandle& app, SQLite::Database& db,
                                                 const std::string& host_id);

// The engine of the target, its handle made in `engines`. Throws
// core::host_resolver::CallEngineError with the resolution's text.
boost::asio::awaitable<core::host_resolver::CallEngine> resolve_upgrade_host(
    const ImageUpgradeWsl2Control& control, const core::host_resolver::HostTarget& target,
    core::engine_cache::EngineCache& engines);

}  // namespace tidewharf::gui::services::image_upgrade
