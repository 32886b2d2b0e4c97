#pragma once

#include "json/record.hpp"

namespace tidewharf::ipc {

// list_image takes no parameters.
struct ListImagesParams {};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::ListImagesParams> = record_def<ipc::ListImagesParams>("ListImagesParams");

}  // namespace tidewharf::json
