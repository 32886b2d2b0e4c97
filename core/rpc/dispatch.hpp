#pragma once

// The dispatcher: one catalogued method, the caller's host id and the call
// body become work for the serving program's context. Every call is looked
// at in one fixed order (body, confirmation, host, operation) and the first
// failure is the answer.

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/context.hpp"
#include "core/rpc/descriptor.hpp"
#include "core/rpc/dispatch_error.hpp"
#include "core/rpc/dispatch_outcome.hpp"
#include "core/rpc/method.hpp"

namespace tidewharf::core::rpc {

// Runs one call. Streamed methods, the terminal session and the fleet round
// answer NotImplemented without reading the body or the host. Every other
// method answers Json with its value or throws RpcDispatchError. The
// context is this call's own handle to the server's context.
boost::asio::awaitable<RpcDispatchOutcome> dispatch_backend_rpc(std::shared_ptr<BackendExecutionContext> context,
                                                                RpcDescriptor descriptor, RpcMethod method,
                                                                std::optional<std::string> host,
                                                                nlohmann::json body);

// The method's host binding applied to the header value, then the bound
// host resolved through the context; none when the binding leaves the call
// without a host. Throws RpcDispatchError (UnknownHost, HostHeaderUnexpected,
// or the resolver's error unchanged).
boost::asio::awaitable<std::optional<HostTarget>> run_host_bound_call(BackendExecutionContext& context,
                                                                      const RpcDescriptor& descriptor,
                                                                      std::optional<std::string> host);

// Whether the dispatcher has an arm for the method (every plain callable
// method; never a streamed method, the terminal session or the fleet round).
bool has_dispatch_arm(RpcMethod method);

}  // namespace tidewharf::core::rpc
