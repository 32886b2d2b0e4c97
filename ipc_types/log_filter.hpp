#pragma once

#include <string>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// The text filter of a log export (container and pod logs alike).
struct FilterState {
  std::string keyword;
  bool case_sensitive = false;
  bool use_regex = false;

  friend bool operator==(const FilterState&, const FilterState&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::FilterState> = record_def<ipc::FilterState>(
    "FilterState", field("keyword", &ipc::FilterState::keyword),
    field("case_sensitive", &ipc::FilterState::case_sensitive), field("use_regex", &ipc::FilterState::use_regex));

// Compiled once, in log_filter.cpp.
#define TIDEWHARF_IPC_TYPES_LOG_FILTER_RECORDS(X) \
  X(ipc::FilterState)
TIDEWHARF_IPC_TYPES_LOG_FILTER_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
