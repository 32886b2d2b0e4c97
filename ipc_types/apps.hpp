#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// What the user chose when deploying, redeploying or retrying a catalogue
// app. Nothing is checked here; the app operations judge the values.
struct DeployConfigInput {
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> bind_paths;
  std::map<std::string, std::string> ports;
  std::string network_mode;
  std::optional<std::string> external_network_name;
  std::vector<std::string> accepted_risks;
  friend bool operator==(const DeployConfigInput&, const DeployConfigInput&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::DeployConfigInput> = record_def<ipc::DeployConfigInput>(
    "DeployConfigInput", field("env", &ipc::DeployConfigInput::env),
    field("bindPaths", &ipc::DeployConfigInput::bind_paths), field("ports", &ipc::DeployConfigInput::ports),
    field("networkMode", &ipc::DeployConfigInput::network_mode),
    field("externalNetworkName", &ipc::DeployConfigInput::external_network_name),
    field("acceptedRisks", &ipc::DeployConfigInput::accepted_risks).defaulted());

// Compiled once, in apps.cpp.
#define TIDEWHARF_IPC_TYPES_APPS_RECORDS(X) \
  X(ipc::DeployConfigInput)
TIDEWHARF_IPC_TYPES_APPS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
