#pragma once

#include "json/record.hpp"

namespace tidewharf::ipc {

// The scanner's status, removal and folder calls take no parameters.
struct TrivyStatusParams {};
struct TrivyRemoveParams {};
struct TrivyDirParams {};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::TrivyStatusParams> = record_def<ipc::TrivyStatusParams>("TrivyStatusParams");
template <>
inline constexpr auto record<ipc::TrivyRemoveParams> = record_def<ipc::TrivyRemoveParams>("TrivyRemoveParams");
template <>
inline constexpr auto record<ipc::TrivyDirParams> = record_def<ipc::TrivyDirParams>("TrivyDirParams");

}  // namespace tidewharf::json
