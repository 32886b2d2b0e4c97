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

// Argument `input` of deploy_app_from_template.
struct DeployFromTemplateInput {
  std::string source_template_id;
  std::string host_id;
  std::string project_name;
  DeployConfigInput config;
  friend bool operator==(const DeployFromTemplateInput&, const DeployFromTemplateInput&) = default;
};

// Argument `input` of uninstall_app: the volumes to remove once the project
// is down, or only the row forgotten.
struct UninstallAppInput {
  std::string id;
  std::vector<std::string> delete_volume_ids;
  bool force_forget = false;
  friend bool operator==(const UninstallAppInput&, const UninstallAppInput&) = default;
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

template <>
inline constexpr auto record<ipc::DeployFromTemplateInput> = record_def<ipc::DeployFromTemplateInput>(
    "DeployFromTemplateInput", field("sourceTemplateId", &ipc::DeployFromTemplateInput::source_template_id),
    field("hostId", &ipc::DeployFromTemplateInput::host_id),
    field("projectName", &ipc::DeployFromTemplateInput::project_name),
    field("config", &ipc::DeployFromTemplateInput::config));

template <>
inline constexpr auto record<ipc::UninstallAppInput> = record_def<ipc::UninstallAppInput>(
    "UninstallAppInput", field("id", &ipc::UninstallAppInput::id),
    field("deleteVolumeIds", &ipc::UninstallAppInput::delete_volume_ids),
    field("forceForget", &ipc::UninstallAppInput::force_forget).defaulted());

// Compiled once, in apps.cpp.
#define TIDEWHARF_IPC_TYPES_APPS_RECORDS(X) \
  X(ipc::DeployConfigInput)                 \
  X(ipc::DeployFromTemplateInput)           \
  X(ipc::UninstallAppInput)
TIDEWHARF_IPC_TYPES_APPS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
