#pragma once

// Inside the dispatcher: what an arm gets and how the arm of a method is
// found. Not for callers of the dispatcher.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/context.hpp"
#include "core/rpc/descriptor.hpp"
#include "core/rpc/method.hpp"

namespace tidewharf::core::rpc {

struct DispatchCall {
  BackendExecutionContext& context;
  const RpcDescriptor& descriptor;
  RpcMethod method;
  std::optional<std::string> host;
  const nlohmann::json& body;
};

using DispatchArm = boost::asio::awaitable<nlohmann::json> (*)(DispatchCall&);

// The method's arm; null for the methods the dispatcher does not serve.
DispatchArm dispatch_arm(RpcMethod method);

// The binding rule on the header value: required without a header is
// UnknownHost, optional without one binds "LOCALHOST", none with one is
// HostHeaderUnexpected; a present header is bound as it is.
std::optional<std::string> bind_call_host(RpcHostBinding binding, const std::optional<std::string>& host);

}  // namespace tidewharf::core::rpc
