#pragma once

// The rules that turn an incoming call into a method, a host and a
// confirmation. A call arrives as a method name (the last segment of
// POST /v1/call/{rpc}, or a streamed or session route), the optional
// "X-Tidewharf-Host" header and an unparsed body. The servers look the name
// up and resolve the route; the dispatcher reads the body, applies
// require_confirm (dispatch_error.hpp) to the destructive methods it
// guards, then apply_host_binding, then require_host where a method cannot
// run without a host. Every rule throws RpcDispatchError and changes no
// state.

#include <optional>
#include <string>
#include <string_view>

#include "core/rpc/descriptor.hpp"
#include "core/rpc/dispatch_error.hpp"

namespace tidewharf::core::rpc {

inline constexpr std::string_view host_header_name = "X-Tidewharf-Host";
// The local engine's host id, the only default host.
inline constexpr std::string_view local_host_id = "LOCALHOST";

// A resolved call, handed to the dispatcher. It owns the header text and
// the body.
struct RpcRoute {
  RpcDescriptor descriptor;
  std::optional<std::string> host;  // the header as read; none without one
  std::string body;
  RpcMethod method{};
};

// The route of a catalogued name; Other "unknown backend rpc route: " and
// the name as received otherwise.
RpcRoute resolve_rpc_route(std::string_view name, RpcMethod method, std::string body,
                           std::optional<std::string> host_header);

// The call's host by the method's binding:
//   required: the header, else UnknownHost;
//   optional: the header, else "LOCALHOST";
//   none:     no host, and any header (even "" or "LOCALHOST") is
//             HostHeaderUnexpected.
// The header value is passed on as it came: not trimmed, not checked
// against the saved hosts (resolving it to an engine comes later).
std::optional<std::string> apply_host_binding(const RpcDescriptor& descriptor,
                                              std::optional<std::string_view> host_header);

// The host, or the bad request "<method> requires a host".
std::string require_host(std::optional<std::string> host, std::string_view method_name);

}  // namespace tidewharf::core::rpc
