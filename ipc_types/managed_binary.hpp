#pragma once

#include <optional>
#include <string>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// The install state of a managed tool executable. Every member is always
// written; the optional ones as null when unknown.
struct ManagedBinaryStatus {
  bool installed = false;
  std::optional<std::string> current_version;
  std::optional<std::string> latest_version;
  bool has_update = false;
  std::optional<std::string> install_path;

  friend bool operator==(const ManagedBinaryStatus&, const ManagedBinaryStatus&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::ManagedBinaryStatus> = record_def<ipc::ManagedBinaryStatus>(
    "ManagedBinaryStatus", field("installed", &ipc::ManagedBinaryStatus::installed),
    field("currentVersion", &ipc::ManagedBinaryStatus::current_version),
    field("latestVersion", &ipc::ManagedBinaryStatus::latest_version),
    field("hasUpdate", &ipc::ManagedBinaryStatus::has_update),
    field("installPath", &ipc::ManagedBinaryStatus::install_path));

// Compiled once, in managed_binary.cpp.
#define TIDEWHARF_IPC_TYPES_MANAGED_BINARY_RECORDS(X) \
  X(ipc::ManagedBinaryStatus)
TIDEWHARF_IPC_TYPES_MANAGED_BINARY_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
