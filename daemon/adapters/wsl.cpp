#include "daemon/adapters/wsl.hpp"

#include "core/error/core_api_error.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "core/wsl/config.hpp"
#include "core/wsl/detect.hpp"
#include "core/wsl/endpoint.hpp"
#include "core/wsl/lifecycle.hpp"
#include "core/wsl/resources.hpp"
#include "core/wsl/unregister.hpp"
#include "core/rpc_families/core_errors.hpp"
#include "json/error.hpp"
#include "json/record.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::daemon::adapters {
namespace {

namespace asio = boost::asio;
namespace hr = core::host_resolver;
using WslRequest = core::rpc::WslRpcRequest;
using Json = nlohmann::json;

asio::awaitable<Json> wsl_call(const DaemonContext& d, WslRequest::Status) {
  co_return json::to_value(co_await core::wsl::detect_wsl_engine_status(d.shared().wsl_engine));
}

asio::awaitable<Json> wsl_call(const DaemonContext& d, WslRequest::Start) {
  const auto& engine = d.shared().wsl_engine;
  co_await core::wsl::start_wsl_daemon(engine);
  co_return json::to_value(co_await core::wsl::detect_wsl_engine_status(engine));
}

asio::awaitable<Json> wsl_call(const DaemonContext& d, WslRequest::Stop) {
  co_await core::wsl::stop_wsl_daemon(d.shared().wsl_engine);
  // No later request may reuse a handle of the stopped engine.
  d.shared().engine_clients.drop_wsl2_engine_clients();
  co_return nullptr;
}

asio::awaitable<Json> wsl_call(const DaemonContext& d, WslRequest::ReadDaemonConfig) {
  co_return json::to_value(co_await core::wsl::read_wsl_daemon_config(d.shared().wsl_engine));
}

asio::awaitable<Json> wsl_call(const DaemonContext& d, WslRequest::ApplyDaemonConfig request) {
  // Refused before anything inside the distro is touched.
  try {
    (void)json::parse(request.params.config);
  } catch (const json::Error& e) {
    throw core::rpc::RpcDispatchError::bad_request(std::string("invalid daemon config JSON: ") + e.what());
  }
  co_return json::to_value(
      co_await core::wsl::apply_wsl_daemon_config(d.shared().wsl_engine, std::move(request.params.config)));
}

asio::awaitable<Json> wsl_call(const DaemonContext& d, WslRequest::Resources) {
  co_return json::to_value(co_await core::wsl::probe_wsl_resource_usage(d.shared().wsl_engine));
}

asio::awaitable<Json> wsl_call(const DaemonContext& d, WslRequest::Unregister) {
  co_await core::wsl::unregister_wsl_engine(d.shared().wsl_engine);
  d.shared().engine_clients.drop_wsl2_engine_clients();
  co_return json::to_value(ipc::WslUnregisterResult{true, true});
}

hr::DockerClient wsl2_client(std::uint16_t port) { return hr::DockerClient::wsl2("LOCALHOST", port); }

}  // namespace

asio::awaitable<Json> dispatch_wsl(const DaemonContext& daemon, WslRequest request) {
  auto operation = std::visit([&](auto r) { return wsl_call(daemon, r); }, std::move(request.value));
  co_return co_await core::rpc_families::with_core_errors_mapped(std::move(operation));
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
