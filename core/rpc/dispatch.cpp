#include "core/rpc/dispatch.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/error/core_api_error.hpp"
#include "core/host_resolver/host_store.hpp"
#include "core/rpc/dispatch_arms.hpp"

namespace tidewharf::core::rpc {

std::optional<std::string> bind_call_host(RpcHostBinding binding, const std::optional<std::string>& host) {
  switch (binding) {
    case RpcHostBinding::required:
      if (!host) throw RpcDispatchError::unknown_host();
      return host;
    case RpcHostBinding::optional:
      return host ? *host : std::string(host_resolver::kLocalHostId);
    case RpcHostBinding::none:
      if (host) throw RpcDispatchError::host_header_unexpected();
      return std::nullopt;
  }
  return host;
}

boost::asio::awaitable<std::optional<HostTarget>> run_host_bound_call(BackendExecutionContext& context,
                                                                      const RpcDescriptor& descriptor,
                                                                      std::optional<std::string> host) {
  std::optional<std::string> bound = bind_call_host(descriptor.host_binding, host);
  if (!bound) co_return std::nullopt;
  HostTarget target = co_await context.resolve_host(std::move(*bound));
  co_return std::optional<HostTarget>(std::move(target));
}

bool has_dispatch_arm(RpcMethod method) { return dispatch_arm(method) != nullptr; }

boost::asio::awaitable<RpcDispatchOutcome> dispatch_backend_rpc(std::shared_ptr<BackendExecutionContext> context,
                                                                RpcDescriptor descriptor, RpcMethod method,
                                                                std::optional<std::string> host,
                                                                nlohmann::json body) {
  if (descriptor.streaming || method == RpcMethod::open_terminal_session || method == RpcMethod::fleet_round) {
    co_return RpcDispatchOutcome::not_implemented();
  }
  const DispatchArm arm = dispatch_arm(method);
  if (!arm) co_return RpcDispatchOutcome::not_implemented();
  DispatchCall call{*context, descriptor, method, std::move(host), body};
  try {
    nlohmann::json value = co_await arm(call);
    co_return RpcDispatchOutcome::json(nlohmann::ordered_json(std::move(value)));
  } catch (const error::CoreApiError& e) {
    // A context should map its core errors itself; one that slips through
    // still reaches the caller by its kind.
    throw rpc_error_from_engine_error(e);
  }
}

}  // namespace tidewharf::core::rpc
