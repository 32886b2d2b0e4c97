#include "core/rpc/dispatch_error.hpp"

namespace tidewharf::core::rpc {

RpcDispatchError rpc_error_from_engine_error(error::CoreApiError e) {
  if (e.kind() == error::CoreApiError::Kind::InvalidParam) return RpcDispatchError::bad_request(e.what());
  return RpcDispatchError::core(e.what());
}

void require_confirm(bool confirm) {
  if (!confirm) throw RpcDispatchError::bad_request("destructive requests require confirm=true");
}

}  // namespace tidewharf::core::rpc
