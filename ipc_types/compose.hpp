#pragma once

#include <map>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// list_compose_projects takes no parameters.
struct ListComposeProjectsParams {};

// The options of every compose command; config_files is one text, not a
// list. Held inline by the command records, whose objects carry these keys
// beside their own.
struct ComposeGlobalOptions {
  std::string project_name;
  std::optional<std::string> working_dir;
  std::optional<std::string> config_files;
  std::optional<std::string> env_file;
  std::optional<std::string> profile;
  std::optional<std::string> progress;
  std::optional<bool> dry_run;
  friend bool operator==(const ComposeGlobalOptions&, const ComposeGlobalOptions&) = default;
};

struct ComposeUpParams {
  ComposeGlobalOptions options;
  std::optional<bool> detach;
  friend bool operator==(const ComposeUpParams&, const ComposeUpParams&) = default;
};

// The records that act on the project or on one of its services.
struct ComposeServiceFields {
  ComposeGlobalOptions options;
  std::optional<std::string> service;
  friend bool operator==(const ComposeServiceFields&, const ComposeServiceFields&) = default;
};
struct ComposeStopParams : ComposeServiceFields {};
struct ComposeStartParams : ComposeServiceFields {};
struct ComposeRestartParams : ComposeServiceFields {};
struct ComposePullOptions : ComposeServiceFields {};
// The streamed pull's parameters: the keys of ComposePullOptions.
struct ComposePullParams : ComposeServiceFields {};

struct ComposeRemoveParams {
  std::string project_name;
  std::optional<bool> remove_volumes;
  friend bool operator==(const ComposeRemoveParams&, const ComposeRemoveParams&) = default;
};

struct DeployComposeStackParams {
  std::string compose_content;
  std::string project_name;
  std::map<std::string, std::string> env_vars;
  friend bool operator==(const DeployComposeStackParams&, const DeployComposeStackParams&) = default;
};

// The output stream a compose pull line was read from.
enum class ComposePullStream { Stdout, Stderr };

// One frame of the compose pull stream; service is written as null when none.
struct ComposePullProgress {
  std::string line;
  ComposePullStream stream = ComposePullStream::Stdout;
  std::optional<std::string> service;
  friend bool operator==(const ComposePullProgress&, const ComposePullProgress&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto enumeration<ipc::ComposePullStream> =
    enum_values<ipc::ComposePullStream>("ComposePullStream", "stdout", "stderr");

template <>
inline constexpr auto record<ipc::ComposePullProgress> = record_def<ipc::ComposePullProgress>(
    "ComposePullProgress", field("line", &ipc::ComposePullProgress::line),
    field("stream", &ipc::ComposePullProgress::stream), field("service", &ipc::ComposePullProgress::service));

template <>
inline constexpr auto record<ipc::ListComposeProjectsParams> = record_def<ipc::ListComposeProjectsParams>("ListComposeProjectsParams");

template <>
inline constexpr auto record<ipc::ComposeGlobalOptions> = record_def<ipc::ComposeGlobalOptions>(
    "ComposeGlobalOptions", field("projectName", &ipc::ComposeGlobalOptions::project_name),
    field("workingDir", &ipc::ComposeGlobalOptions::working_dir),
    field("configFiles", &ipc::ComposeGlobalOptions::config_files),
    field("envFile", &ipc::ComposeGlobalOptions::env_file), field("profile", &ipc::ComposeGlobalOptions::profile),
    field("progress", &ipc::ComposeGlobalOptions::progress), field("dryRun", &ipc::ComposeGlobalOptions::dry_run));

template <>
inline constexpr auto record<ipc::ComposeUpParams> = record_def<ipc::ComposeUpParams>(
    "ComposeUpParams", field("detach", &ipc::ComposeUpParams::detach),
    field("options", &ipc::ComposeUpParams::options).flatten());

}  // namespace tidewharf::json

namespace tidewharf::ipc {

template <class T>
constexpr auto compose_service_record(std::string_view name) {
  return json::record_def<T>(name, json::field("service", &T::service),
                             json::field("options", &T::options).flatten());
}

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::ComposeStopParams> = ipc::compose_service_record<ipc::ComposeStopParams>("ComposeStopParams");
template <>
inline constexpr auto record<ipc::ComposeStartParams> =
    ipc::compose_service_record<ipc::ComposeStartParams>("ComposeStartParams");
template <>
inline constexpr auto record<ipc::ComposeRestartParams> =
    ipc::compose_service_record<ipc::ComposeRestartParams>("ComposeRestartParams");
template <>
inline constexpr auto record<ipc::ComposePullOptions> =
    ipc::compose_service_record<ipc::ComposePullOptions>("ComposePullOptions");
template <>
inline constexpr auto record<ipc::ComposePullParams> =
    ipc::compose_service_record<ipc::ComposePullParams>("ComposePullParams");

template <>
inline constexpr auto record<ipc::ComposeRemoveParams> = record_def<ipc::ComposeRemoveParams>(
    "ComposeRemoveParams", field("projectName", &ipc::ComposeRemoveParams::project_name),
    field("removeVolumes", &ipc::ComposeRemoveParams::remove_volumes));

template <>
inline constexpr auto record<ipc::DeployComposeStackParams> = record_def<ipc::DeployComposeStackParams>(
    "DeployComposeStackParams", field("composeContent", &ipc::DeployComposeStackParams::compose_content),
    field("projectName", &ipc::DeployComposeStackParams::project_name),
    field("envVars", &ipc::DeployComposeStackParams::env_vars));

// Compiled once, in compose.cpp.
#define TIDEWHARF_IPC_TYPES_COMPOSE_RECORDS(X) \
  X(ipc::ComposePullProgress) \
  X(ipc::ListComposeProjectsParams) \
  X(ipc::ComposeGlobalOptions) \
  X(ipc::ComposeUpParams) \
  X(ipc::ComposeStopParams) \
  X(ipc::ComposeStartParams) \
  X(ipc::ComposeRestartParams) \
  X(ipc::ComposePullOptions) \
  X(ipc::ComposePullParams) \
  X(ipc::ComposeRemoveParams) \
  X(ipc::DeployComposeStackParams)
TIDEWHARF_IPC_TYPES_COMPOSE_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
