#pragma once

#include "json/record.hpp"

namespace tidewharf::ipc {

// list_compose_projects takes no parameters.
struct ListComposeProjectsParams {};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::ListComposeProjectsParams> = record_def<ipc::ListComposeProjectsParams>("ListComposeProjectsParams");

}  // namespace tidewharf::json
