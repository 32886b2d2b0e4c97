/*
 * Answers each step of the create reservation with a fixed refusal. The parameters are ignored,
 * and the errors are returned, not thrown, so the caller decides how to raise them.
 */
#include "core/apple_container/create_attempt.hpp"

namespace tidewharf::core::apple_container {

error::CoreApiError apple_volume_reserve_unsupported(const ipc::ReserveVolumeCreateParams&) {
  return error::CoreApiError::other(kVolumeReserveRefusal);
}

error::CoreApiError apple_network_reserve_unsupported_error(const ipc::ReserveNetworkCreateParams&) {
  return error::CoreApiError::other(kNetworkReserveRefusal);
}

rpc::RpcDispatchError refuse_apple_create_attempt() { return rpc::RpcDispatchError::other(kCreateAttemptRefusal); }

}  // namespace tidewharf::core::apple_container
