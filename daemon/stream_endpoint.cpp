#include "daemon/stream_endpoint.hpp"

#include <array>
#include <string_view>

#include <boost/asio/this_coro.hpp>

#include "core/error/core_api_error.hpp"
#include "core/rpc/call_body.hpp"
#include "core/rpc/catalogue.hpp"
#include "core/rpc/dispatch.hpp"
#include "daemon/fleet/round.hpp"
#include "daemon/stream_start.hpp"
#include "ipc_types/backup.hpp"
#include "ipc_types/compose.hpp"
#include "ipc_types/fleet.hpp"
#include "ipc_types/image_build.hpp"
#include "ipc_types/image_transfer.hpp"
#include "ipc_types/stream.hpp"
#include "ipc_types/trivy.hpp"
#include "ipc_types/tunnel_calls.hpp"
#include "ipc_types/wsl.hpp"

namespace tidewharf::daemon {
namespace {

namespace asio = boost::asio;
namespace rpc = core::rpc;

template <class P>
using Starter = rpc::HttpResponse (*)(StreamStart&, P, rpc::HostTarget);

template <class P>
struct Checked {
  P params;
  std::optional<rpc::HostTarget> target;
};

// What a starter gets for a request whose checks have passed.
StreamStart stream_start_for(StreamRequest& request, const asio::any_io_executor& executor) {
  return StreamStart{.executor = executor,
                     .daemon = request.daemon,
                     .stop = core::streaming::make_cancel_signal(executor),
                     .activity = std::move(request.activity)};
}

// The checks of one streamed method, in the order its host binding gives:
// none and required look at the host before the body, optional reads the
// body (and the confirmation) first.
template <class P>
asio::awaitable<Checked<P>> check(StreamRequest& request, const rpc::RpcDescriptor& descriptor) {
  const bool host_first = descriptor.host_binding != rpc::RpcHostBinding::optional;
  std::optional<rpc::HostTarget> target;
  if (host_first) target = co_await rpc::run_host_bound_call(*request.backend, descriptor, request.host);
  ipc::ConfirmBody<P> body = rpc::read_call_body<P>(request.body);
  if (descriptor.destructive) rpc::require_confirm(body.confirm);
  if (!host_first) target = co_await rpc::run_host_bound_call(*request.backend, descriptor, request.host);
  co_return Checked<P>{std::move(body.params), std::move(target)};
}

// A starter that must ask something before its stream can begin.
template <class P>
using AwaitedStarter = asio::awaitable<rpc::HttpResponse> (*)(StreamStart&, P, rpc::HostTarget);

template <class P, AwaitedStarter<P> Start>
asio::awaitable<rpc::HttpResponse> serve_awaited(StreamRequest request, const rpc::RpcDescriptor descriptor) {
  Checked<P> checked = co_await check<P>(request, descriptor);
  auto executor = co_await asio::this_coro::executor;
  StreamStart start = stream_start_for(request, executor);
  try {
    rpc::HttpResponse response = co_await Start(start, std::move(checked.params), std::move(*checked.target));
    co_return response;
  } catch (const core::error::CoreApiError& e) {
    throw rpc::rpc_error_from_engine_error(e);
  }
}

template <class P, Starter<P> Start>
asio::awaitable<rpc::HttpResponse> start_at_once(StreamStart& start, P params, rpc::HostTarget target) {
  co_return Start(start, std::move(params), std::move(target));
}

template <class P, Starter<P> Start>
asio::awaitable<rpc::HttpResponse> serve_checked(StreamRequest request, const rpc::RpcDescriptor descriptor) {
  return serve_awaited<P, &start_at_once<P, Start>>(std::move(request), descriptor);
}

// A method whose producer this daemon lacks: every check runs, then the
// call fails naming the method.
template <class P>
asio::awaitable<rpc::HttpResponse> serve_unserved(StreamRequest request, const rpc::RpcDescriptor descriptor) {
  Checked<P> checked = co_await check<P>(request, descriptor);
  (void)checked;
  throw rpc::RpcDispatchError::other("no stream producer for " + request.method);
}

// The fleet round resolves no host: its starter reads the catalogue first,
// and a failure there is the answer.
asio::awaitable<rpc::HttpResponse> serve_fleet_round(StreamRequest request, const rpc::RpcDescriptor descriptor) {
  Checked<ipc::FleetRoundParams> checked = co_await check<ipc::FleetRoundParams>(request, descriptor);
  (void)checked;
  auto executor = co_await asio::this_coro::executor;
  StreamStart start = stream_start_for(request, executor);
  co_return co_await fleet::start_fleet_round(start);
}

// The tunnel install and the WSL2 set-up bind no host and take no
// parameters: nothing is resolved for them.
template <class P, rpc::HttpResponse (*Start)(StreamStart&)>
asio::awaitable<rpc::HttpResponse> serve_hostless(StreamRequest request, const rpc::RpcDescriptor descriptor) {
  Checked<P> checked = co_await check<P>(request, descriptor);
  (void)checked;
  auto executor = co_await asio::this_coro::executor;
  StreamStart start = stream_start_for(request, executor);
  co_return Start(start);
}

// The scanner's install and update bind no host either.
asio::awaitable<rpc::HttpResponse> serve_trivy_install(StreamRequest request, const rpc::RpcDescriptor descriptor) {
  Checked<ipc::TrivyInstallParams> checked = co_await check<ipc::TrivyInstallParams>(request, descriptor);
  auto executor = co_await asio::this_coro::executor;
  StreamStart start = stream_start_for(request, executor);
  co_return start_trivy_install(start, std::move(checked.params));
}

asio::awaitable<rpc::HttpResponse> serve_trivy_update(StreamRequest request, const rpc::RpcDescriptor descriptor) {
  Checked<ipc::TrivyUpdateParams> checked = co_await check<ipc::TrivyUpdateParams>(request, descriptor);
  (void)checked;
  auto executor = co_await asio::this_coro::executor;
  StreamStart start = stream_start_for(request, executor);
  co_return start_trivy_update(start);
}

// The scan binds no host: nothing is resolved for it.
asio::awaitable<rpc::HttpResponse> serve_trivy_scan(StreamRequest request, const rpc::RpcDescriptor descriptor) {
  Checked<ipc::TrivyScanParams> checked = co_await check<ipc::TrivyScanParams>(request, descriptor);
  auto executor = co_await asio::this_coro::executor;
  StreamStart start = stream_start_for(request, executor);
  co_return co_await start_trivy_scan(start, std::move(checked.params));
}

using Serve = asio::awaitable<rpc::HttpResponse> (*)(StreamRequest, const rpc::RpcDescriptor);

struct StreamRow {
  std::string_view method;
  Serve serve;
};

// The sixteen streamed methods with their parameter records and producers,
// in catalogue order.
constexpr std::array<StreamRow, 16> kStreamRows{{
    {"backup_container", &serve_checked<ipc::BackupContainerParams, &start_backup_container>},
    {"restore_container", &serve_checked<ipc::RestoreContainerParams, &start_restore_container>},
    {"tunnel_install", &serve_hostless<ipc::TunnelInstallParams, &start_tunnel_install>},
    {"tunnel_create", &serve_checked<ipc::TunnelCreateParams, &start_tunnel_create>},
    {"wsl_setup", &serve_hostless<ipc::WslSetupParams, &start_wsl_setup>},
    {"pull_image", &serve_checked<ipc::PullImageParams, &start_pull_image>},
    {"push_image", &serve_checked<ipc::PushImageParams, &start_push_image>},
    {"build_image", &serve_checked<ipc::BuildImageParams, &start_build_image>},
    {"compose_pull", &serve_awaited<ipc::ComposePullParams, &start_compose_pull>},
    {"trivy_install", &serve_trivy_install},
    {"trivy_update", &serve_trivy_update},
    {"trivy_scan", &serve_trivy_scan},
    {"follow_logs", &serve_checked<ipc::FollowLogsParams, &start_follow_logs>},
    {"follow_stats", &serve_checked<ipc::StatsStreamParams, &start_follow_stats>},
    {"monitor_events", &serve_checked<ipc::EventsStreamParams, &start_monitor_events>},
    {"fleet_round", &serve_fleet_round},
}};

}  // namespace

asio::awaitable<rpc::HttpResponse> serve_stream_endpoint(StreamRequest request) {
  const auto descriptor = rpc::take_rpc_descriptor(request.method);
  if (!descriptor) co_return rpc::HttpResponse::empty(404);
  for (const StreamRow& row : kStreamRows) {
    if (row.method != request.method) continue;
    rpc::HttpResponse response = co_await row.serve(std::move(request), *descriptor);
    co_return response;
  }
  co_return rpc::HttpResponse::empty(404);
}

}  // namespace tidewharf::daemon
