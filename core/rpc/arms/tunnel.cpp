// The arms of the tunnel methods.

#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

// allHosts true lists the tunnels of every host: it takes no header and
// resolves nothing. Otherwise the row runs like the other tunnel rows.
struct TunnelList {
  static asio::awaitable<Json> run(DispatchCall& call, ipc::TunnelListParams params, std::optional<HostTarget>) {
    std::optional<HostTarget> target;
    if (params.all_hosts) {
      if (call.host) throw RpcDispatchError::bad_request("allHosts requires no X-Tidewharf-Host header");
    } else {
      auto resolved = co_await run_host_bound_call(call.context, call.descriptor, call.host);
      target = std::move(resolved);
    }
    auto pending = call.context.dispatch_tunnel(std::move(target), TunnelRpcRequest{TunnelRpcRequest::List{params}});
    Json value = co_await std::move(pending);
    co_return value;
  }
};

constexpr Row kTunnelRows[] = {
    row<M::tunnel_status, no, bound, Family<Tr, Tr::Status>>(),
    row<M::tunnel_targets, no, resolved, Family<Tr, Tr::Targets>>(),
    row<M::tunnel_list, no, by_row, TunnelList>(),
    row<M::tunnel_close, no, resolved, Family<Tr, Tr::Close>>(),
    row<M::tunnel_close_container, no, resolved, Family<Tr, Tr::CloseContainer>>(),
};

}  // namespace

const std::span<const Row> tunnel_rows{kTunnelRows};

}  // namespace tidewharf::core::rpc::arms
