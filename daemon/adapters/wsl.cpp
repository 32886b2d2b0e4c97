#include "daemon/adapters/wsl.hpp"

#include "core/error/core_api_error.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "core/wsl/endpoint.hpp"
#include "core/wsl/family.hpp"
#include "core/wsl/lifecycle.hpp"

namespace tidewharf::daemon::adapters {
namespace {

namespace asio = boost::asio;
namespace hr = core::host_resolver;
using WslRequest = core::rpc::WslRpcRequest;
using Json = nlohmann::json;

hr::DockerClient wsl2_client(std::uint16_t port) { return hr::DockerClient::wsl2("LOCALHOST", port); }

}  // namespace

asio::awaitable<Json> dispatch_wsl(const DaemonContext& daemon, WslRequest request) {
  // The daemon always has its runtime, refuses a text that is not JSON
  // before the apply, and drops its WSL2 engine clients after a stop.
  DaemonShared& shared = daemon.shared();
  core::wsl::WslFamilyOptions options{.refuse_bad_config_first = true,
                                      .drop_wsl2_clients = [&shared]() -> asio::awaitable<void> {
                                        shared.engine_clients.drop_wsl2_engine_clients();
                                        co_return;
                                      }};
  return core::wsl::handle_wsl_call(shared.wsl_engine, std::move(request), std::move(options));
}

void install_wsl_providers(DaemonShared& shared) {
  // DaemonShared owns the providers, so the reference outlives every call.
  shared.host_providers.wsl2_state_endpoint = [&shared]() -> asio::awaitable<hr::DockerClient> {
    const auto found = co_await core::wsl::lookup_wsl2_endpoint(shared.wsl_engine);
    switch (found.kind) {
      case core::wsl::WslEndpointLookup::Kind::Port: co_return wsl2_client(found.port);
      case core::wsl::WslEndpointLookup::Kind::Stopped:
        throw hr::HostResolveError::engine_stopped(hr::ManagedEngineKind::Wsl2);
      case core::wsl::WslEndpointLookup::Kind::Failed: break;
    }
    throw hr::HostResolveError::docker("wsl2 daemon: " + found.failure);
  };
  shared.host_providers.wsl2_daemon_endpoint = [&shared]() -> asio::awaitable<hr::DockerClient> {
    std::uint16_t port = 0;
    try {
      port = co_await core::wsl::start_wsl_daemon(shared.wsl_engine);
    } catch (const core::error::CoreApiError& e) {
      throw hr::HostResolveError::docker(std::string("wsl2 daemon: ") + e.what());
    }
    co_return wsl2_client(port);
  };
}

}  // namespace tidewharf::daemon::adapters
