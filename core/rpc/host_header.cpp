#include "core/rpc/host_header.hpp"

#include "core/rpc/dispatch_error.hpp"
#include "platform/header_text.hpp"

namespace tidewharf::core::rpc {

std::optional<std::string> read_host_header(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  if (!platform::is_header_text(*value)) throw RpcDispatchError::bad_request("invalid X-Tidewharf-Host header");
  return std::string(*value);
}

}  // namespace tidewharf::core::rpc

#include "core/rpc/catalogue.hpp"
#include "core/rpc/dispatch.hpp"

namespace tidewharf::core::rpc {

boost::asio::awaitable<HostTarget> resolve_stream_call_host(BackendExecutionContext& context,
                                                            std::optional<std::string_view> header_value,
                                                            std::string_view method_name) {
  std::optional<std::string> host = read_host_header(header_value);
  const auto descriptor = take_rpc_descriptor(method_name);
  if (!descriptor) throw RpcDispatchError::other("unknown backend rpc route: " + std::string(method_name));
  std::optional<HostTarget> target = co_await run_host_bound_call(context, *descriptor, std::move(host));
  if (!target) throw RpcDispatchError::bad_request("X-Tidewharf-Host required");
  co_return std::move(*target);
}

}  // namespace tidewharf::core::rpc
