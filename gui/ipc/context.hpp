#pragma once

// The state of the desktop program's local endpoint: one record made when
// the server starts and copied into every request, and the dispatcher's
// context over it. Copies share the application handle and the sections of
// the shared state, so a request sees the state as it is now, but the
// token, start time and versions of the server's start.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/error/core_api_error.hpp"
#include "core/wsl/endpoint.hpp"
#include "core/host_resolver/docker_client.hpp"
#include "core/host_resolver/resolver.hpp"
#include "core/rpc/context.hpp"
#include "core/rpc/router.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/runner.hpp"
#include "gui/ipc/saved_hosts.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/state/app_state.hpp"
#include "ipc_types/wsl.hpp"

namespace tidewharf::gui::ipc {

using WslSetupEvents = core::streaming::StreamEvents<tidewharf::ipc::WslSetupProgress, core::error::CoreApiError>;

// What the endpoint reaches of the program's own WSL2 engine. The engine's
// code fills these; an empty one answers that the operation is missing.
struct WslOperations {
  // The set-up of the engine as a stream, stopped by the close signal.
  std::function<WslSetupEvents(const boost::asio::any_io_executor&, state::WslRuntime,
                               core::streaming::CancelReceiver)>
      setup_stream;
  // Where the managed daemon answers from the engine's current state: its
  // port, stopped, or why there is none.
  std::function<boost::asio::awaitable<core::wsl::WslEndpointLookup>(state::AppState)> daemon_port;
  // Starts the managed daemon and answers its port; throws CommandError.
  std::function<boost::asio::awaitable<std::uint16_t>(state::AppState)> start_daemon;
  // The engine's unary calls (status, start, stop, configuration, ...).
  std::function<boost::asio::awaitable<nlohmann::json>(state::AppState, core::rpc::WslRpcRequest)> calls;
};

struct GuiExecutionContext {
  // Always present in the desktop program; the notification route and the
  // WSL2 operations need it.
  std::shared_ptr<shell::AppHandle> app;
  std::string token;
  std::string started_at;
  std::optional<std::string> gui_version;
  std::optional<std::string> server_version;
  std::optional<std::string> server_kind;
  std::filesystem::path data_dir;
  // The server's reader of the saved hosts in data_dir; without one, a
  // call reads its host through a connection of its own.
  std::shared_ptr<SavedHostReader> saved_hosts;
  // An engine every call runs against, kept only when the server runs
  // without an application handle.
  std::optional<core::host_resolver::DockerClient> fixed_engine;
  state::AppState state;
  WslOperations wsl;
};

// A request's own copy: texts copied, handles shared.
GuiExecutionContext make_gui_execution_context(const GuiExecutionContext& context);

// What the shared router answers the ping with.
core::rpc::RouterState gui_router_state(const GuiExecutionContext& context);

// The dispatcher's context over a copy of the record: hosts through the
// saved-host store and the state's engine handles, the families through the
// core handlers both programs share, none of the daemon's capabilities.
std::shared_ptr<core::rpc::BackendExecutionContext> make_gui_backend_context(GuiExecutionContext context);

// A start of the program's own WSL2 engine daemon that failed; its text is
// the whole message ("wsl2 daemon: ...").
class Wsl2StartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How one caller reaches the program's own WSL2 engine for the resolver.
struct Wsl2DaemonSteps {
  // Where the daemon answers; empty when there is no engine to ask.
  std::function<boost::asio::awaitable<core::wsl::WslEndpointLookup>()> daemon_port;
  // Starts the daemon and answers its port; throws Wsl2StartError.
  std::function<boost::asio::awaitable<std::uint16_t>()> start_daemon;
};

// Where a resolution keeps the engine handle that the check of a reused SSH
// forward has just handed out, for the call that resolved it.
using CheckedEngineSlot = std::shared_ptr<std::optional<core::engine::EngineClient>>;

// The resolver's environment: the two WSL2 operations through `steps`, the
// SSH hosts' engines through the state's forwards (with `checked`, each
// reused forward's checked handle is left there).
core::host_resolver::HostResolverEnv gui_resolver_env(const state::AppState& state, Wsl2DaemonSteps steps,
                                                      CheckedEngineSlot checked = {});
// The same with the endpoint's own WSL2 operations.
core::host_resolver::HostResolverEnv gui_resolver_env(const GuiExecutionContext& context,
                                                      CheckedEngineSlot checked = {});

// The host id's engine connection ("LOCALHOST": the state's local
// connection). Throws RpcDispatchError: UnknownHost for an id without a
// saved host, Other with the text of any other failure.
boost::asio::awaitable<core::rpc::HostTarget> resolve_ipc_request_engine(const GuiExecutionContext& context,
                                                                         std::string host_id);

}  // namespace tidewharf::gui::ipc
