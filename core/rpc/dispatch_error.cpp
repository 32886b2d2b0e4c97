/*
 * Maps core errors to the call's error and refuses unconfirmed destructive calls.
 */
#include "core/rpc/dispatch_error.hpp"

namespace tidewharf::core::rpc {

RpcDispatchError rpc_error_from_engine_error(error::CoreApiError e) {
  RpcDispatchError mapped = e.kind() == error::CoreApiError::Kind::InvalidParam ? RpcDispatchError::bad_request(e.what())
                                                                                : RpcDispatchError::core(e.what());
  // The factories leave the core code unset; this function is a friend so that it can fill it in.
  mapped.core_code_ = std::string(e.code());
  return mapped;
}

void require_confirm(bool confirm) {
  if (!confirm) throw RpcDispatchError::bad_request("destructive requests require confirm=true");
}

}  // namespace tidewharf::core::rpc
