#pragma once

#include "json/record.hpp"

namespace tidewharf::ipc {

// k8s_list_clusters takes no parameters.
struct ListK8sClustersParams {};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::ListK8sClustersParams> = record_def<ipc::ListK8sClustersParams>("ListK8sClustersParams");

}  // namespace tidewharf::json
