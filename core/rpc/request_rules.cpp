#include "core/rpc/request_rules.hpp"

#include <utility>

#include "core/rpc/catalogue.hpp"

namespace tidewharf::core::rpc {

RpcRoute resolve_rpc_route(std::string_view name, RpcMethod method, std::string body,
                           std::optional<std::string> host_header) {
  auto descriptor = take_rpc_descriptor(name);
  if (!descriptor) throw RpcDispatchError::other("unknown backend rpc route: " + std::string(name));
  return {*descriptor, std::move(host_header), std::move(body), method};
}

std::optional<std::string> apply_host_binding(const RpcDescriptor& descriptor,
                                              std::optional<std::string_view> host_header) {
  switch (descriptor.host_binding) {
    case RpcHostBinding::required:
      if (!host_header) throw RpcDispatchError::unknown_host();
      return std::string(*host_header);
    case RpcHostBinding::optional:
      return std::string(host_header.value_or(local_host_id));
    case RpcHostBinding::none:
      if (host_header) throw RpcDispatchError::host_header_unexpected();
      return std::nullopt;
  }
  throw RpcDispatchError::other("unknown host binding");
}

std::string require_host(std::optional<std::string> host, std::string_view method_name) {
  if (!host) throw RpcDispatchError::bad_request(std::string(method_name) + " requires a host");
  return std::move(*host);
}

}  // namespace tidewharf::core::rpc
