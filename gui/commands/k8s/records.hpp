#pragma once

// The records the cluster, k3d and tool commands read from the front-end
// and write to it: the k3d status and update check, the cluster creation's
// configuration and progress, and the tool installs' progress and status.
// Tagged records are adjacently tagged: "type" then "data", no "data" for a
// variant without content.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/k8s/cluster.hpp"
#include "core/k8s/event.hpp"
#include "core/k8s/node.hpp"
#include "gui/commands/logs/log_instant.hpp"
#include "ipc_types/log_filter.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands::k8s {

enum class K3dSource { managed, system };

struct K3dInstallation {
  std::string version;
  K3dSource source = K3dSource::system;
};

struct K3dStatus {
  std::variant<K3dInstallation, std::monostate, K3dInstallation> value;  // installed, notInstalled, versionTooOld
};

struct K3dUpdateStatus {
  std::string current_version;
  std::string latest_version;
  bool has_update = false;
};

struct K3dPortMapping {
  std::uint16_t host = 0;
  std::uint16_t container = 0;
  std::optional<std::string> protocol;
};

struct K3dVolumeMount {
  std::string source;
  std::string destination;
};

struct K3dClusterConfig {
  std::optional<std::string> name;
  std::optional<std::uint32_t> servers;
  std::optional<std::uint32_t> agents;
  std::optional<std::string> image;
  std::optional<std::vector<K3dPortMapping>> port_mappings;
  std::optional<bool> enable_registry;
  std::optional<std::uint16_t> registry_port;
  std::optional<std::vector<K3dVolumeMount>> volumes;
  std::optional<std::map<std::string, std::string>> env_vars;
  std::optional<std::string> network;
  std::optional<std::uint16_t> kube_api_port;
  std::optional<bool> no_lb;
  std::optional<std::string> timeout;
};

struct K3dProgressMessage {
  std::variant<std::string, core::k8s::K8sClusterSummary> value;  // log, done
};

// The bytes of the release file received so far, and its declared length.
struct ToolDownloading {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
};

// HelmInstallProgress and K3dInstallProgress: one form for both installs.
struct ToolInstallProgress {
  std::variant<ToolDownloading, std::monostate, std::string> value;  // downloading, installing, done
};
using HelmInstallProgress = ToolInstallProgress;
using K3dInstallProgress = ToolInstallProgress;

struct HelmVersion {
  std::string version;
};
struct HelmStatus {
  std::variant<HelmVersion, std::monostate> value;  // installed, notInstalled
};

// The helm feed's latest release: only its tag is read.
struct HelmLatestRelease {
  std::string tag_name;
};

// What `k8s_can_i` asks the API server: presence and type only are read
// here; blank values are the command's to judge.
struct CanIRequest {
  std::optional<std::string> group;
  std::optional<std::string> name;
  std::optional<std::string> ns;
  std::string resource;
  std::optional<std::string> subresource;
  std::string verb;
};

// What `k8s_export_pod_logs` writes: "format" is passed on unchanged (only
// "json" picks the JSON document).
struct K8sExportPodLogsOption {
  std::string format;
  std::optional<ipc::FilterState> filter;
  std::optional<LogInstant> since;
  std::optional<std::string> tail;
  std::optional<std::string> container;
  std::optional<bool> previous;
};

// A message of the live event view: one row ("event") or rows ("batch");
// the watch sends only batches.
struct K8sEventMessage {
  std::variant<core::k8s::K8sEventSummary, std::vector<core::k8s::K8sEventSummary>> value;
};

// The log request of `k8s_stream_pod_logs`; nothing is filled in here.
struct K8sLogStreamOption {
  std::optional<std::string> container;
  std::optional<bool> follow;
  std::optional<std::int64_t> tail_lines;
  std::optional<LogInstant> since_time;
  std::optional<bool> previous;
};

}  // namespace tidewharf::gui::commands::k8s

namespace tidewharf::json {

namespace gk = gui::commands::k8s;

template <>
inline constexpr auto enumeration<gk::K3dSource> = enum_values<gk::K3dSource>("K3dSource", "managed", "system");

template <>
inline constexpr auto record<gk::K3dInstallation> = record_def<gk::K3dInstallation>(
    "K3dInstallation", field("version", &gk::K3dInstallation::version), field("source", &gk::K3dInstallation::source));

template <>
inline constexpr auto enumeration<gk::K3dStatus> =
    adjacently_tagged("K3dStatus", "type", "data", &gk::K3dStatus::value, "installed", "notInstalled", "versionTooOld");

template <>
inline constexpr auto record<gk::K3dUpdateStatus> = record_def<gk::K3dUpdateStatus>(
    "K3dUpdateStatus", field("currentVersion", &gk::K3dUpdateStatus::current_version),
    field("latestVersion", &gk::K3dUpdateStatus::latest_version), field("hasUpdate", &gk::K3dUpdateStatus::has_update));

template <>
inline constexpr auto record<gk::K3dPortMapping> = record_def<gk::K3dPortMapping>(
    "K3dPortMapping", field("host", &gk::K3dPortMapping::host), field("container", &gk::K3dPortMapping::container),
    field("protocol", &gk::K3dPortMapping::protocol));

template <>
inline constexpr auto record<gk::K3dVolumeMount> = record_def<gk::K3dVolumeMount>(
    "K3dVolumeMount", field("source", &gk::K3dVolumeMount::source),
    field("destination", &gk::K3dVolumeMount::destination));

template <>
inline constexpr auto record<gk::K3dClusterConfig> = record_def<gk::K3dClusterConfig>(
    "K3dClusterConfig", field("name", &gk::K3dClusterConfig::name), field("servers", &gk::K3dClusterConfig::servers),
    field("agents", &gk::K3dClusterConfig::agents), field("image", &gk::K3dClusterConfig::image),
    field("portMappings", &gk::K3dClusterConfig::port_mappings),
    field("enableRegistry", &gk::K3dClusterConfig::enable_registry),
    field("registryPort", &gk::K3dClusterConfig::registry_port), field("volumes", &gk::K3dClusterConfig::volumes),
    field("envVars", &gk::K3dClusterConfig::env_vars), field("network", &gk::K3dClusterConfig::network),
    field("kubeApiPort", &gk::K3dClusterConfig::kube_api_port), field("noLb", &gk::K3dClusterConfig::no_lb),
    field("timeout", &gk::K3dClusterConfig::timeout));

template <>
inline constexpr auto enumeration<gk::K3dProgressMessage> =
    adjacently_tagged("K3dProgressMessage", "type", "data", &gk::K3dProgressMessage::value, "log", "done");

template <>
inline constexpr auto record<gk::ToolDownloading> = record_def<gk::ToolDownloading>(
    "ToolDownloading", field("downloaded", &gk::ToolDownloading::downloaded),
    field("total", &gk::ToolDownloading::total));

template <>
inline constexpr auto enumeration<gk::ToolInstallProgress> = adjacently_tagged(
    "ToolInstallProgress", "type", "data", &gk::ToolInstallProgress::value, "downloading", "installing", "done");

template <>
inline constexpr auto record<gk::HelmVersion> =
    record_def<gk::HelmVersion>("HelmVersion", field("version", &gk::HelmVersion::version));

template <>
inline constexpr auto enumeration<gk::HelmStatus> =
    adjacently_tagged("HelmStatus", "type", "data", &gk::HelmStatus::value, "installed", "notInstalled");

template <>
inline constexpr auto record<gk::HelmLatestRelease> =
    record_def<gk::HelmLatestRelease>("HelmLatestRelease", field("tag_name", &gk::HelmLatestRelease::tag_name));

template <>
inline constexpr auto record<gk::CanIRequest> = record_def<gk::CanIRequest>(
    "CanIRequest", field("group", &gk::CanIRequest::group), field("name", &gk::CanIRequest::name),
    field("namespace", &gk::CanIRequest::ns), field("resource", &gk::CanIRequest::resource),
    field("subresource", &gk::CanIRequest::subresource), field("verb", &gk::CanIRequest::verb));

template <>
inline constexpr auto record<gk::K8sExportPodLogsOption> = record_def<gk::K8sExportPodLogsOption>(
    "K8sExportPodLogsOption", field("format", &gk::K8sExportPodLogsOption::format),
    field("filter", &gk::K8sExportPodLogsOption::filter),
    field("since", &gk::K8sExportPodLogsOption::since).with<gui::commands::log_instant_codec>(),
    field("tail", &gk::K8sExportPodLogsOption::tail), field("container", &gk::K8sExportPodLogsOption::container),
    field("previous", &gk::K8sExportPodLogsOption::previous));

template <>
inline constexpr auto record<gk::K8sLogStreamOption> = record_def<gk::K8sLogStreamOption>(
    "K8sLogStreamOption", field("container", &gk::K8sLogStreamOption::container),
    field("follow", &gk::K8sLogStreamOption::follow),
    field("tailLines", &gk::K8sLogStreamOption::tail_lines).alias("tail_lines"),
    field("sinceTime", &gk::K8sLogStreamOption::since_time).with<gui::commands::log_instant_codec>().alias("since_time"),
    field("previous", &gk::K8sLogStreamOption::previous));

template <>
inline constexpr auto enumeration<gk::K8sEventMessage> =
    adjacently_tagged("K8sEventMessage", "type", "data", &gk::K8sEventMessage::value, "event", "batch");

// The drain's options as `k8s_drain_node` reads them.
template <>
inline constexpr auto record<core::k8s::DrainOptions> = record_def<core::k8s::DrainOptions>(
    "DrainOptions", field("ignoreDaemonsets", &core::k8s::DrainOptions::ignore_daemonsets),
    field("deleteEmptydirData", &core::k8s::DrainOptions::delete_emptydir_data),
    field("force", &core::k8s::DrainOptions::force),
    field("gracePeriodSeconds", &core::k8s::DrainOptions::grace_period_seconds));

// Compiled once, in records.cpp.
#define TIDEWHARF_GUI_COMMANDS_K8S_RECORDS(X)      \
  X(gui::commands::k8s::K3dInstallation)           \
  X(gui::commands::k8s::K3dUpdateStatus)           \
  X(gui::commands::k8s::K3dPortMapping)            \
  X(gui::commands::k8s::K3dVolumeMount)            \
  X(gui::commands::k8s::K3dClusterConfig)          \
  X(gui::commands::k8s::ToolDownloading)           \
  X(gui::commands::k8s::HelmVersion)               \
  X(gui::commands::k8s::HelmLatestRelease)          \
  X(gui::commands::k8s::CanIRequest)                \
  X(gui::commands::k8s::K8sExportPodLogsOption)     \
  X(gui::commands::k8s::K8sLogStreamOption)         \
  X(core::k8s::DrainOptions)
#define TIDEWHARF_GUI_COMMANDS_K8S_VARIANTS(X) \
  X(gui::commands::k8s::K3dStatus)             \
  X(gui::commands::k8s::K3dProgressMessage)    \
  X(gui::commands::k8s::ToolInstallProgress)   \
  X(gui::commands::k8s::HelmStatus)            \
  X(gui::commands::k8s::K8sEventMessage)
TIDEWHARF_GUI_COMMANDS_K8S_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_GUI_COMMANDS_K8S_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
