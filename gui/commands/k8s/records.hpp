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
#include "core/k8s/node.hpp"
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
  X(core::k8s::DrainOptions)
#define TIDEWHARF_GUI_COMMANDS_K8S_VARIANTS(X) \
  X(gui::commands::k8s::K3dStatus)             \
  X(gui::commands::k8s::K3dProgressMessage)    \
  X(gui::commands::k8s::ToolInstallProgress)   \
  X(gui::commands::k8s::HelmStatus)
TIDEWHARF_GUI_COMMANDS_K8S_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_GUI_COMMANDS_K8S_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
