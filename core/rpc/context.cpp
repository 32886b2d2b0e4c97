/*
 * Supplies what a backend execution context does when a server overrides nothing: Kubernetes calls
 * go on to the shared handler, and each other family defined here throws a fixed error. Those
 * throws sit inside coroutines, so the caller meets the error when it awaits the result, not when
 * it makes the call.
 */
#include "core/rpc/context.hpp"

#include "core/apple_container/create_attempt.hpp"
#include "core/k8s/k8s_call.hpp"

namespace tidewharf::core::rpc {

std::string missing_capability_text(std::string_view name) {
  return std::string(name) + " not implemented for this BackendExecutionContext";
}

// Not a coroutine itself: it moves the request on and returns the handler's own awaitable, so
// errors raised there reach the awaiting caller unchanged.
boost::asio::awaitable<json::ValueOrText> BackendExecutionContext::dispatch_k8s(K8sRpcRequest request) {
  return k8s::handle_k8s_call(std::move(request));
}

// Each default below drops its request unread and fails at once.

boost::asio::awaitable<nlohmann::json> BackendExecutionContext::dispatch_apple_resources(AppleResourceRequest) {
  throw apple_container::refuse_apple_create_attempt();
  // Never reached, but the co_return makes this function a coroutine; without it the throw would
  // leave the call itself instead of the await.
  co_return nullptr;
}

boost::asio::awaitable<nlohmann::json> BackendExecutionContext::dispatch_tunnel(std::optional<HostTarget>,
                                                                                TunnelRpcRequest) {
  throw RpcDispatchError::other("tunnel dispatch not implemented");
  co_return nullptr;
}

boost::asio::awaitable<nlohmann::json> BackendExecutionContext::dispatch_notification(NotificationRpcRequest) {
  throw RpcDispatchError::other("notification dispatch not implemented");
  co_return nullptr;
}

boost::asio::awaitable<nlohmann::json> BackendExecutionContext::dispatch_alerts(AlertRpcRequest) {
  throw RpcDispatchError::other("alerts dispatch not implemented");
  co_return nullptr;
}

boost::asio::awaitable<nlohmann::json> BackendExecutionContext::dispatch_host(HostRpcRequest) {
  throw RpcDispatchError::other("host dispatch not implemented");
  co_return nullptr;
}

boost::asio::awaitable<nlohmann::json> BackendExecutionContext::dispatch_fleet(FleetRpcRequest) {
  throw RpcDispatchError::semantic(501, "fleet_not_supported", "fleet observation runs in the daemon");
  co_return nullptr;
}

boost::asio::awaitable<nlohmann::json> BackendExecutionContext::dispatch_hub(HubRpcRequest) {
  throw RpcDispatchError::other("hub dispatch not implemented");
  co_return nullptr;
}

}  // namespace tidewharf::core::rpc
