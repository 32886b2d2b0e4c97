#pragma once

// Inside the dispatcher: what an arm gets and how the arm of a method is
// found. Not for callers of the dispatcher.

#include <cstddef>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/context.hpp"
#include "core/rpc/descriptor.hpp"
#include "core/rpc/method.hpp"
#include "json/value_or_text.hpp"

namespace tidewharf::core::rpc {

struct DispatchCall {
  BackendExecutionContext& context;
  const RpcDescriptor& descriptor;
  RpcMethod method;
  std::optional<std::string> host;
  const nlohmann::json& body;
};

using DispatchArm = boost::asio::awaitable<json::ValueOrText> (*)(DispatchCall&);

// The method's arm; null for the methods the dispatcher does not serve.
DispatchArm dispatch_arm(RpcMethod method);

// How many rows the families' tables hold together: one per method with an
// arm, so a method given two rows shows as one row too many.
std::size_t dispatch_row_count();

}  // namespace tidewharf::core::rpc
