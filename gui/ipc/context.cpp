/*
 * Turns a request's host id into an engine connection and runs the backend calls against it inside
 * the desktop process. resolve_ipc_request_engine sends LOCALHOST to the local client and other
 * ids through the saved-host reader and the resolver. The resolver in turn works through the
 * callbacks from gui_resolver_env, which reach SSH hosts over the state's forwards and the WSL2
 * daemon through the context's operations. GuiBackendContext puts this behind the dispatcher's
 * interface. Known failures become HostResolveError in the callbacks and RpcDispatchError at the
 * end.
 */
#include "gui/ipc/context.hpp"

#include <optional>

#include "core/error/command_error.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "core/host_resolver/host_store.hpp"
#include "core/host_resolver/resolver.hpp"
#include "core/image/export_journal.hpp"
#include "core/rpc_families/compose.hpp"
#include "core/rpc_families/containers.hpp"
#include "core/rpc_families/images.hpp"
#include "core/rpc_families/networks.hpp"
#include "core/rpc_families/system.hpp"
#include "core/rpc_families/volumes.hpp"
#include "gui/state/engine_handles.hpp"
#include "gui/state/remote_client.hpp"

namespace tidewharf::gui::ipc {
namespace {

namespace asio = boost::asio;
namespace hr = core::host_resolver;
namespace rpc = core::rpc;
namespace families = core::rpc_families;
using Json = nlohmann::json;

// Carries the local host id as its name, the same name local_client looks for in the state's
// current connection.
hr::DockerClient wsl2_engine_client(std::uint16_t port) { return hr::DockerClient::wsl2(state::kLocalHostId, port); }

}  // namespace

// The callbacks hold copies of what they use and not references to the arguments. Their coroutines
// still read those copies through the callbacks, so the environment must live until a resolution
// has finished.
hr::HostResolverEnv gui_resolver_env(const state::AppState& state, Wsl2DaemonSteps steps, CheckedEngineSlot checked) {
  hr::HostResolverEnv env;
  env.forward_remote_socket = [state, checked](const std::string&, const ::tidewharf::ipc::RemoteClientConfig& config,
                                               const std::optional<std::pair<std::string, std::string>>& pin)
      -> asio::awaitable<hr::DockerClient> {
    std::optional<std::string> failure;
    try {
      // Without a slot `checked.get()` is null, and no handle is asked for. Only RemoteClientError
      // is turned into a resolver error; other exceptions pass through unchanged.
      co_return co_await state::connect_remote_docker_host(state, config, pin, checked.get());
    } catch (const state::RemoteClientError& e) {
      failure = e.what();
    }
    throw hr::HostResolveError::docker(*failure);
  };
  // Only asks where the daemon answers and does not start it. A stopped engine gets an error kind
  // of its own, so the resolver can tell it from a failed lookup, which leaves the switch and is
  // thrown with its text below.
  env.wsl2_state_endpoint = [port = std::move(steps.daemon_port)]() -> asio::awaitable<hr::DockerClient> {
    if (!port) throw hr::HostResolveError::docker("wsl2 daemon: WSL2 distro is not installed");
    const core::wsl::WslEndpointLookup found = co_await port();
    switch (found.kind) {
      case core::wsl::WslEndpointLookup::Kind::Port: co_return wsl2_engine_client(found.port);
      case core::wsl::WslEndpointLookup::Kind::Stopped:
        throw hr::HostResolveError::engine_stopped(hr::ManagedEngineKind::Wsl2);
      case core::wsl::WslEndpointLookup::Kind::Failed: break;
    }
    throw hr::HostResolveError::docker("wsl2 daemon: " + found.failure);
  };
  env.wsl2_daemon_endpoint = [start = std::move(steps.start_daemon)]() -> asio::awaitable<hr::DockerClient> {
    std::optional<std::string> failure;
    std::uint16_t port = 0;
    try {
      port = co_await start();
    } catch (const Wsl2StartError& e) {
      failure = e.what();
    }
    // The text goes on without a prefix because Wsl2StartError already carries "wsl2 daemon: ".
    if (failure) throw hr::HostResolveError::docker(*failure);
    co_return wsl2_engine_client(port);
  };
  return env;
}

hr::HostResolverEnv gui_resolver_env(const GuiExecutionContext& context, CheckedEngineSlot checked) {
  Wsl2DaemonSteps steps;
  // Wrapped only if there is something to call. A lambda around an empty function would itself
  // count as filled, and the resolver's callback would then fail on the call instead of reporting
  // that the distro is not installed.
  if (context.wsl.daemon_port) {
    steps.daemon_port = [state = context.state, port = context.wsl.daemon_port] { return port(state); };
  }
  // Set in every case, unlike `daemon_port`: a missing start operation is reported when the start
  // is tried, as a Wsl2StartError like the other command failures.
  steps.start_daemon = [start = context.wsl.start_daemon, state = context.state]() -> asio::awaitable<std::uint16_t> {
    std::optional<std::string> failure;
    try {
      // Without a runtime the start fails as the WSL commands do.
      co_await state::wsl_runtime(state);
      if (!start) throw core::error::CommandError::other("WSL2 engine start is not available");
      co_return co_await start(state);
    } catch (const core::error::CommandError& e) {
      failure = e.what();
    }
    throw Wsl2StartError("wsl2 daemon: " + *failure);
  };
  return gui_resolver_env(context.state, std::move(steps), std::move(checked));
}

namespace {

// A fixed engine wins over everything else. The state's current connection counts only if it bears
// the local host id: while the program is connected to another host, a call for LOCALHOST must not
// land there, so the default local client is used.
asio::awaitable<hr::DockerClient> local_client(const GuiExecutionContext& context) {
  if (context.fixed_engine) co_return *context.fixed_engine;
  hr::DockerClient current = co_await state::current_docker_client(context.state);
  if (current.name() == state::kLocalHostId) co_return current;
  co_return hr::default_local_client();
}

// `checked` receives the handle a reused forward's check handed out.
asio::awaitable<hr::DockerClient> saved_host_client(const GuiExecutionContext& context, const std::string& host_id,
                                                    CheckedEngineSlot checked) {
  const std::shared_ptr<SavedHostReader> reader =
      context.saved_hosts ? context.saved_hosts : std::make_shared<SavedHostReader>(context.data_dir);
  hr::HostTarget target = co_await reader->load(host_id);
  // Kept in a local variable because the resolver may run its callbacks at any point until the
  // await below is over.
  const hr::HostResolverEnv env = gui_resolver_env(context, std::move(checked));
  hr::DockerClient client = co_await hr::resolve_host_client(target, env);
  co_return client;
}

// Holds its own copy of the record, so it does not depend on the request that made it. The
// families get an already resolved target; only images and compose also need the data directory.
class GuiBackendContext final : public rpc::BackendExecutionContext {
 public:
  explicit GuiBackendContext(GuiExecutionContext context) : context_(std::move(context)) {}

  asio::awaitable<rpc::HostTarget> resolve_host(std::string host_id) override {
    // The coroutine takes the context by reference and starts only when awaited, so this object
    // must outlive the returned awaitable.
    return resolve_ipc_request_engine(context_, std::move(host_id));
  }
  asio::awaitable<json::ValueOrText> dispatch_containers(rpc::HostTarget target,
                                                          rpc::ContainerRpcRequest request) override {
    return families::dispatch_containers(std::move(target), std::move(request));
  }
  asio::awaitable<Json> dispatch_images(rpc::HostTarget target, rpc::ImageRpcRequest request) override {
    return families::dispatch_images(core::image::desktop_export_journal_dir(context_.data_dir), std::move(target),
                                     std::move(request));
  }
  asio::awaitable<Json> dispatch_volumes(rpc::HostTarget target, rpc::VolumeRpcRequest request) override {
    return families::dispatch_volumes(std::move(target), std::move(request));
  }
  asio::awaitable<Json> dispatch_networks(rpc::HostTarget target, rpc::NetworkRpcRequest request) override {
    return families::dispatch_networks(std::move(target), std::move(request));
  }
  asio::awaitable<Json> dispatch_system(std::optional<rpc::HostTarget> target, rpc::SystemRpcRequest request) override {
    return families::dispatch_system(std::move(target), std::move(request));
  }
  asio::awaitable<json::ValueOrText> dispatch_compose(rpc::HostTarget target, rpc::ComposeRpcRequest request) override {
    return families::dispatch_compose(context_.data_dir, std::move(target), std::move(request));
  }
  asio::awaitable<Json> dispatch_wsl(rpc::WslRpcRequest request) override {
    // Thrown by the call itself and not on awaiting, since this method is not a coroutine.
    if (!context_.wsl.calls) throw rpc::RpcDispatchError::other("wsl dispatch not implemented");
    return context_.wsl.calls(context_.state, std::move(request));
  }

 private:
  GuiExecutionContext context_;
};

}  // namespace

GuiExecutionContext make_gui_execution_context(const GuiExecutionContext& context) { return context; }

rpc::RouterState gui_router_state(const GuiExecutionContext& context) {
  return {.token = context.token,
          .started_at = context.started_at,
          .gui_version = context.gui_version,
          .server_version = context.server_version,
          .server_kind = context.server_kind};
}

std::shared_ptr<rpc::BackendExecutionContext> make_gui_backend_context(GuiExecutionContext context) {
  return std::make_shared<GuiBackendContext>(std::move(context));
}

asio::awaitable<rpc::HostTarget> resolve_ipc_request_engine(const GuiExecutionContext& context, std::string host_id) {
  std::optional<rpc::RpcDispatchError> failed;
  try {
    std::optional<hr::DockerClient> client;
    // Shared with the forward callback, which may fill it while the resolution runs. For LOCALHOST
    // it stays empty, so the engine handle is then fetched from the state.
    auto checked = std::make_shared<std::optional<core::engine::EngineClient>>();
    if (host_id == state::kLocalHostId) {
      client = co_await local_client(context);
    } else {
      client = co_await saved_host_client(context, host_id, checked);
    }
    // A reused forward's engine answered its check a moment ago, in this
    // very call: that check stands for the hand-out, instead of a second
    // one right behind it.
    if (!*checked) *checked = co_await state::provide_docker_for_client(context.state, *client);
    co_return rpc::HostTarget{std::move(**checked), std::move(host_id), std::move(*client)};
  } catch (const hr::HostResolveError& e) {
    // The Db kind is what an id without a saved host ends in. An empty host header, for example,
    // arrives as the id "" and is answered with "unknown host", not taken for LOCALHOST. Other
    // kinds keep their text.
    failed = e.kind() == hr::HostResolveError::Kind::Db ? rpc::RpcDispatchError::unknown_host()
                                                         : rpc::RpcDispatchError::other(e.what());
  } catch (const std::exception& e) {
    failed = rpc::RpcDispatchError::other(e.what());
  }
  throw *failed;
}

}  // namespace tidewharf::gui::ipc
