#pragma once

#include <nlohmann/json.hpp>

#include "core/rpc/dispatch_error.hpp"
#include "ipc_types/confirm_body.hpp"

namespace tidewharf::core::rpc {

// A call's body as the method's ConfirmBody; a body of neither form is the
// bad request "invalid request body: <reason>".
template <class P>
ipc::ConfirmBody<P> read_call_body(const nlohmann::json& body) {
  try {
    return ipc::read_confirm_body<P>(body);
  } catch (const ipc::InvalidRequestBody& e) {
    throw RpcDispatchError::bad_request(e.what());
  }
}

}  // namespace tidewharf::core::rpc
