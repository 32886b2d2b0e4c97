#pragma once

// One Kubernetes RPC call, the same in the daemon and in the desktop
// program: the cluster's client is made for the call, the operation runs
// with it, and its record is written as the call's result.

#include <boost/asio/awaitable.hpp>


#include "core/rpc/requests/k8s.hpp"
#include "json/value_or_text.hpp"

namespace tidewharf::core::k8s {

// The answer is the operation's record as its text, members in declaration
// order (a restart answers null). Throws CoreApiError (the dispatcher turns
// it into the call's error).
boost::asio::awaitable<json::ValueOrText> handle_k8s_call(rpc::K8sRpcRequest request);

}  // namespace tidewharf::core::k8s
