#pragma once

#include "json/record.hpp"

namespace tidewharf::ipc {

// reserve_volume_create takes no parameters.
struct ReserveVolumeCreateParams {};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::ReserveVolumeCreateParams> = record_def<ipc::ReserveVolumeCreateParams>("ReserveVolumeCreateParams");

}  // namespace tidewharf::json
