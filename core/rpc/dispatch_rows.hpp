#pragma once

// Inside the dispatcher: the steps every arm shares and the rows of the
// method table. Each family keeps its rows in a file of its own
// (core/rpc/arms/), so a family's arms compile beside the others instead of
// in one large file; the table (dispatch_table.cpp) joins the families.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/rpc/call_body.hpp"
#include "core/rpc/dispatch.hpp"
#include "core/rpc/dispatch_arms.hpp"
#include "core/rpc/request_rules.hpp"
#include "ipc_types/call_body.hpp"

namespace tidewharf::core::rpc::arms {

namespace asio = boost::asio;
using Json = nlohmann::json;

// --- the record each method reads ------------------------------------------

// The record each method reads, from the call body table; a dispatched
// method missing from that table has no record and stops the build.
template <RpcMethod M>
struct MethodRecord;
#define TIDEWHARF_METHOD_RECORD(name, P) \
  template <>                            \
  struct MethodRecord<RpcMethod::name> { \
    using type = ipc::P;                 \
  };
TIDEWHARF_CALL_BODIES(TIDEWHARF_METHOD_RECORD)
#undef TIDEWHARF_METHOD_RECORD

template <RpcMethod M>
using record_of = typename MethodRecord<M>::type;

// --- the steps every arm shares --------------------------------------------


enum class Confirm { no, yes };

// How an arm treats the host:
//  - resolved: the binding applied and the host resolved; the target goes
//    to the operation;
//  - bound: the binding applied only (a header on a "none" method is
//    refused); no target;
//  - not_applied: the header is not looked at;
//  - by_row: the row's own runner decides.
enum class Host { resolved, bound, not_applied, by_row };

template <class T>
Json to_json_value(const T& value) {
  try {
    return json::to_value(value);
  } catch (const nlohmann::json::exception& e) {
    throw RpcDispatchError::serialization(e.what());
  }
}

inline HostTarget required_target(std::optional<HostTarget> target, const DispatchCall& call) {
  if (!target) throw RpcDispatchError::bad_request(std::string(rpc_method_name(call.method)) + " requires a host");
  return std::move(*target);
}

template <RpcMethod M, Confirm C, Host H, class Run>
asio::awaitable<json::ValueOrText> arm(DispatchCall& call) {
  using P = record_of<M>;
  ipc::ConfirmBody<P> body = read_call_body<P>(call.body);
  if constexpr (C == Confirm::yes) require_confirm(body.confirm);
  std::optional<HostTarget> target;
  if constexpr (H == Host::resolved) {
    auto resolved = co_await run_host_bound_call(call.context, call.descriptor, call.host);
    target = std::move(resolved);
  } else if constexpr (H == Host::bound) {
    apply_host_binding(call.descriptor, call.host);
  }
  auto pending = Run::run(call, std::move(body.params), std::move(target));
  json::ValueOrText value = co_await std::move(pending);
  co_return value;
}

// --- family operations -------------------------------------------------------

inline asio::awaitable<json::ValueOrText> family_call(DispatchCall& c, std::optional<HostTarget> t, ContainerRpcRequest r) {
  return c.context.dispatch_containers(required_target(std::move(t), c), std::move(r));
}
inline asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget> t, ImageRpcRequest r) {
  return c.context.dispatch_images(required_target(std::move(t), c), std::move(r));
}
inline asio::awaitable<json::ValueOrText> family_call(DispatchCall& c, std::optional<HostTarget> t, ComposeRpcRequest r) {
  return c.context.dispatch_compose(required_target(std::move(t), c), std::move(r));
}
inline asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget> t, VolumeRpcRequest r) {
  return c.context.dispatch_volumes(required_target(std::move(t), c), std::move(r));
}
inline asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget> t, NetworkRpcRequest r) {
  return c.context.dispatch_networks(required_target(std::move(t), c), std::move(r));
}
// Only the ping runs without a host.
inline asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget> t, SystemRpcRequest r) {
  if (!std::holds_alternative<SystemRpcRequest::Ping>(r.value)) t = required_target(std::move(t), c);
  return c.context.dispatch_system(std::move(t), std::move(r));
}
// The tunnel operation accepts a missing target.
inline asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget> t, TunnelRpcRequest r) {
  return c.context.dispatch_tunnel(std::move(t), std::move(r));
}
inline asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget>, WslRpcRequest r) {
  return c.context.dispatch_wsl(std::move(r));
}
inline asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget>, AppleResourceRequest r) {
  return c.context.dispatch_apple_resources(std::move(r));
}
inline asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget>, HubRpcRequest r) {
  return c.context.dispatch_hub(std::move(r));
}
inline asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget>, NotificationRpcRequest r) {
  return c.context.dispatch_notification(std::move(r));
}
inline asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget>, AlertRpcRequest r) {
  return c.context.dispatch_alerts(std::move(r));
}
inline asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget>, HostRpcRequest r) {
  return c.context.dispatch_host(std::move(r));
}
inline asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget>, FleetRpcRequest r) {
  return c.context.dispatch_fleet(std::move(r));
}

// The alternative with the record, or the empty alternative of a method
// whose record carries nothing.
template <class A, class P>
A make_alternative(P params) {
  if constexpr (requires { A{std::move(params)}; }) {
    return A{std::move(params)};
  } else {
    return A{};
  }
}

// Runs the family operation with the request alternative A of Request.
template <class Request, class A>
struct Family {
  template <class P>
  static auto run(DispatchCall& call, P params, std::optional<HostTarget> target) {
    return family_call(call, std::move(target), Request{make_alternative<A>(std::move(params))});
  }
};

// --- rows that leave the common path ----------------------------------------

// A create under an attempt token (any text, the empty one too) goes to the
// Apple resources at once, without looking at the host; a plain create is
// the family's create on the resolved host.
template <class Request, class Create, class Attempt>
struct CreateUnlessAttempt {
  template <class P>
  static asio::awaitable<Json> run(DispatchCall& call, P params, std::optional<HostTarget>) {
    if (params.attempt_token) {
      auto pending = family_call(call, std::nullopt, AppleResourceRequest{Attempt{std::move(params)}});
      Json value = co_await std::move(pending);
      co_return value;
    }
    auto resolved = co_await run_host_bound_call(call.context, call.descriptor, call.host);
    auto pending = family_call(call, std::move(resolved), Request{Create{std::move(params)}});
    Json value = co_await std::move(pending);
    co_return value;
  }
};

// --- the rows ----------------------------------------------------------------

struct Row {
  RpcMethod method;
  DispatchArm run;
};

template <RpcMethod M, Confirm C, Host H, class Run>
constexpr Row row() {
  return {M, &arm<M, C, H, Run>};
}

using M = RpcMethod;
using Cr = ContainerRpcRequest;
using Tr = TunnelRpcRequest;
using Ir = ImageRpcRequest;
using Co = ComposeRpcRequest;
using Vr = VolumeRpcRequest;
using Nr = NetworkRpcRequest;
using Sr = SystemRpcRequest;
using Ar = AppleResourceRequest;
using Wr = WslRpcRequest;
using Hb = HubRpcRequest;
using No = NotificationRpcRequest;
using Al = AlertRpcRequest;
using Ho = HostRpcRequest;
using Fl = FleetRpcRequest;
inline constexpr Confirm no = Confirm::no;
inline constexpr Confirm yes = Confirm::yes;
inline constexpr Host resolved = Host::resolved;
inline constexpr Host bound = Host::bound;
inline constexpr Host not_applied = Host::not_applied;
inline constexpr Host by_row = Host::by_row;

// The families, each with the rows of its file in core/rpc/arms/.
#define TIDEWHARF_DISPATCH_FAMILIES(X) \
  X(container) X(tunnel) X(image) X(compose) X(volume) X(network) X(system) X(wsl) X(hub) X(trivy) X(k8s) \
  X(scheduler) X(notification) X(alert) X(host) X(fleet)

#define TIDEWHARF_DECLARE_ROWS(family) extern const std::span<const Row> family##_rows;
TIDEWHARF_DISPATCH_FAMILIES(TIDEWHARF_DECLARE_ROWS)
#undef TIDEWHARF_DECLARE_ROWS

}  // namespace tidewharf::core::rpc::arms
