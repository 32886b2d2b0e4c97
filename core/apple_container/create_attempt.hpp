#pragma once

// Create reservations exist only on the Apple container engine, which this
// platform does not reach: every step of the protocol is refused with fixed
// texts. Clients look for "only supported on Apple Container" in the reserve
// refusals to fall back to a plain create, so the texts never change.

#include "core/error/core_api_error.hpp"
#include "core/rpc/dispatch_error.hpp"
#include "ipc_types/network.hpp"
#include "ipc_types/volume.hpp"

namespace tidewharf::core::apple_container {

inline constexpr const char* kVolumeReserveRefusal = "reserve_volume_create is only supported on Apple Container";
inline constexpr const char* kNetworkReserveRefusal = "reserve_network_create is only supported on Apple Container";
inline constexpr const char* kCreateAttemptRefusal = "apple resource create attempts are only supported on macOS";

// The reserve refusals of the core (Other, "other_error").
error::CoreApiError apple_volume_reserve_unsupported(const ipc::ReserveVolumeCreateParams& = {});
error::CoreApiError apple_network_reserve_unsupported_error(const ipc::ReserveNetworkCreateParams& = {});

// The dispatcher's answer to a create under a token, an acknowledgement or a
// cancellation: always its other error, whatever the call carried.
rpc::RpcDispatchError refuse_apple_create_attempt();

}  // namespace tidewharf::core::apple_container
