#pragma once

#include "json/record.hpp"

namespace tidewharf::ipc {

// scheduler_list takes no parameters; its body is null.
struct ListSchedulerTasksParams {};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::ListSchedulerTasksParams> = unit_record_def<ipc::ListSchedulerTasksParams>("ListSchedulerTasksParams");

}  // namespace tidewharf::json
