#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc_types/shapes.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// tunnel_status takes no parameters.
struct TunnelStatusParams {};

// One published port of a container (backup previews, restore parameters).
// An absent host address reads as "" (every address), an absent protocol as "tcp".
struct PortMapping {
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::uint16_t container_port = 0;
  std::string protocol = "tcp";

  friend bool operator==(const PortMapping&, const PortMapping&) = default;
};

// The booleans stay none unless given; the container operations decide
// what none means.
struct ListContainersParams {
  std::optional<bool> all;
  std::optional<std::int64_t> limit;
  std::optional<bool> size;
  std::optional<FilterSet> filters;
  friend bool operator==(const ListContainersParams&, const ListContainersParams&) = default;
};

struct RenameContainerParams {
  std::string name;
  std::string new_name;
  friend bool operator==(const RenameContainerParams&, const RenameContainerParams&) = default;
};

// The container a method acts on, by name or id.
struct StartContainerParams {
  std::string name;
  friend bool operator==(const StartContainerParams&, const StartContainerParams&) = default;
};
struct PauseContainerParams {
  std::string name;
  friend bool operator==(const PauseContainerParams&, const PauseContainerParams&) = default;
};
struct UnpauseContainerParams {
  std::string name;
  friend bool operator==(const UnpauseContainerParams&, const UnpauseContainerParams&) = default;
};
struct InspectContainerConfigParams {
  std::string name;
  friend bool operator==(const InspectContainerConfigParams&, const InspectContainerConfigParams&) = default;
};

struct StopContainerParams {
  std::string name;
  std::optional<std::int64_t> timeout;
  friend bool operator==(const StopContainerParams&, const StopContainerParams&) = default;
};

struct RestartContainerParams {
  std::string name;
  std::optional<std::int64_t> timeout;
  friend bool operator==(const RestartContainerParams&, const RestartContainerParams&) = default;
};

struct RemoveContainerOptions {
  bool v = false;
  bool force = false;
  std::optional<bool> link;
  friend bool operator==(const RemoveContainerOptions&, const RemoveContainerOptions&) = default;
};

struct RemoveContainerParams {
  std::string name;
  std::optional<RemoveContainerOptions> options;
  friend bool operator==(const RemoveContainerParams&, const RemoveContainerParams&) = default;
};

struct CreateContainerOptions {
  std::string name;
  std::optional<std::string> platform;
  friend bool operator==(const CreateContainerOptions&, const CreateContainerOptions&) = default;
};

// config is the engine's container configuration as sent, any JSON value;
// the create operation judges it.
struct CreateContainerParams {
  CreateContainerOptions params;
  nlohmann::json config;
  friend bool operator==(const CreateContainerParams&, const CreateContainerParams&) = default;
};

struct CommitContainerOptions {
  std::optional<std::string> repo;
  std::optional<std::string> tag;
  std::optional<std::string> comment;
  std::optional<std::string> author;
  std::optional<bool> pause;
  friend bool operator==(const CommitContainerOptions&, const CommitContainerOptions&) = default;
};

struct CommitContainerParams {
  std::string name;
  CommitContainerOptions options;
  friend bool operator==(const CommitContainerParams&, const CommitContainerParams&) = default;
};

// A log snapshot; tail, since and until are the engine's texts as given.
struct FetchLogsParams {
  std::string container_id;
  std::optional<std::string> tail;
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::optional<bool> timestamps;
  std::optional<bool> stdout_;
  std::optional<bool> stderr_;
  friend bool operator==(const FetchLogsParams&, const FetchLogsParams&) = default;
};

struct TunnelTargetsParams {
  std::string container_id;
  friend bool operator==(const TunnelTargetsParams&, const TunnelTargetsParams&) = default;
};
struct TunnelCloseContainerParams {
  std::string container_id;
  friend bool operator==(const TunnelCloseContainerParams&, const TunnelCloseContainerParams&) = default;
};
struct InspectBackupTargetsParams {
  std::string container_id;
  friend bool operator==(const InspectBackupTargetsParams&, const InspectBackupTargetsParams&) = default;
};

// all_hosts true lists the tunnels of every host.
struct TunnelListParams {
  bool all_hosts = false;
  friend bool operator==(const TunnelListParams&, const TunnelListParams&) = default;
};

// The tunnel serving one published port of a container.
struct TunnelCloseParams {
  std::string container_id;
  std::optional<std::string> host_ip;
  std::uint16_t host_port = 0;
  friend bool operator==(const TunnelCloseParams&, const TunnelCloseParams&) = default;
};

// One published port to open a tunnel for (the ports of create_tunnels).
struct TunnelPort {
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::uint16_t container_port = 0;
  friend bool operator==(const TunnelPort&, const TunnelPort&) = default;
};

struct PreviewBackupParams {
  std::string archive_path;
  friend bool operator==(const PreviewBackupParams&, const PreviewBackupParams&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::TunnelStatusParams> = record_def<ipc::TunnelStatusParams>("TunnelStatusParams");

template <>
inline constexpr auto record<ipc::PortMapping> = record_def<ipc::PortMapping>(
    "PortMapping", field("hostIp", &ipc::PortMapping::host_ip).defaulted(),
    field("hostPort", &ipc::PortMapping::host_port), field("containerPort", &ipc::PortMapping::container_port),
    field("protocol", &ipc::PortMapping::protocol).defaulted());

template <>
inline constexpr auto record<ipc::ListContainersParams> = record_def<ipc::ListContainersParams>(
    "ListContainersParams", field("all", &ipc::ListContainersParams::all),
    field("limit", &ipc::ListContainersParams::limit).with<isize_codec>(),
    field("size", &ipc::ListContainersParams::size), field("filters", &ipc::ListContainersParams::filters));

template <>
inline constexpr auto record<ipc::RenameContainerParams> = record_def<ipc::RenameContainerParams>(
    "RenameContainerParams", field("name", &ipc::RenameContainerParams::name),
    field("newName", &ipc::RenameContainerParams::new_name));

template <>
inline constexpr auto record<ipc::StartContainerParams> = ipc::name_shape<ipc::StartContainerParams>("StartContainerParams");
template <>
inline constexpr auto record<ipc::PauseContainerParams> = ipc::name_shape<ipc::PauseContainerParams>("PauseContainerParams");
template <>
inline constexpr auto record<ipc::UnpauseContainerParams> =
    ipc::name_shape<ipc::UnpauseContainerParams>("UnpauseContainerParams");
template <>
inline constexpr auto record<ipc::InspectContainerConfigParams> =
    ipc::name_shape<ipc::InspectContainerConfigParams>("InspectContainerConfigParams");

template <>
inline constexpr auto record<ipc::StopContainerParams> = record_def<ipc::StopContainerParams>(
    "StopContainerParams", field("name", &ipc::StopContainerParams::name),
    field("timeout", &ipc::StopContainerParams::timeout));
template <>
inline constexpr auto record<ipc::RestartContainerParams> = record_def<ipc::RestartContainerParams>(
    "RestartContainerParams", field("name", &ipc::RestartContainerParams::name),
    field("timeout", &ipc::RestartContainerParams::timeout).with<isize_codec>());

template <>
inline constexpr auto record<ipc::RemoveContainerOptions> = record_def<ipc::RemoveContainerOptions>(
    "RemoveContainerOptions", field("v", &ipc::RemoveContainerOptions::v),
    field("force", &ipc::RemoveContainerOptions::force), field("link", &ipc::RemoveContainerOptions::link));
template <>
inline constexpr auto record<ipc::RemoveContainerParams> = record_def<ipc::RemoveContainerParams>(
    "RemoveContainerParams", field("name", &ipc::RemoveContainerParams::name),
    field("options", &ipc::RemoveContainerParams::options));

template <>
inline constexpr auto record<ipc::CreateContainerOptions> = record_def<ipc::CreateContainerOptions>(
    "CreateContainerOptions", field("name", &ipc::CreateContainerOptions::name),
    field("platform", &ipc::CreateContainerOptions::platform));
template <>
inline constexpr auto record<ipc::CreateContainerParams> = record_def<ipc::CreateContainerParams>(
    "CreateContainerParams", field("params", &ipc::CreateContainerParams::params),
    field("config", &ipc::CreateContainerParams::config));

template <>
inline constexpr auto record<ipc::CommitContainerOptions> = record_def<ipc::CommitContainerOptions>(
    "CommitContainerOptions", field("repo", &ipc::CommitContainerOptions::repo),
    field("tag", &ipc::CommitContainerOptions::tag), field("comment", &ipc::CommitContainerOptions::comment),
    field("author", &ipc::CommitContainerOptions::author), field("pause", &ipc::CommitContainerOptions::pause));
template <>
inline constexpr auto record<ipc::CommitContainerParams> = record_def<ipc::CommitContainerParams>(
    "CommitContainerParams", field("name", &ipc::CommitContainerParams::name),
    field("options", &ipc::CommitContainerParams::options));

template <>
inline constexpr auto record<ipc::FetchLogsParams> = record_def<ipc::FetchLogsParams>(
    "FetchLogsParams", field("containerId", &ipc::FetchLogsParams::container_id),
    field("tail", &ipc::FetchLogsParams::tail), field("since", &ipc::FetchLogsParams::since),
    field("until", &ipc::FetchLogsParams::until), field("timestamps", &ipc::FetchLogsParams::timestamps),
    field("stdout", &ipc::FetchLogsParams::stdout_), field("stderr", &ipc::FetchLogsParams::stderr_));

template <>
inline constexpr auto record<ipc::TunnelTargetsParams> =
    ipc::container_id_shape<ipc::TunnelTargetsParams>("TunnelTargetsParams");
template <>
inline constexpr auto record<ipc::TunnelCloseContainerParams> =
    ipc::container_id_shape<ipc::TunnelCloseContainerParams>("TunnelCloseContainerParams");
template <>
inline constexpr auto record<ipc::InspectBackupTargetsParams> =
    ipc::container_id_shape<ipc::InspectBackupTargetsParams>("InspectBackupTargetsParams");

template <>
inline constexpr auto record<ipc::TunnelListParams> =
    record_def<ipc::TunnelListParams>("TunnelListParams", field("allHosts", &ipc::TunnelListParams::all_hosts));

template <>
inline constexpr auto record<ipc::TunnelCloseParams> = record_def<ipc::TunnelCloseParams>(
    "TunnelCloseParams", field("containerId", &ipc::TunnelCloseParams::container_id),
    field("hostIp", &ipc::TunnelCloseParams::host_ip), field("hostPort", &ipc::TunnelCloseParams::host_port));

template <>
inline constexpr auto record<ipc::TunnelPort> = record_def<ipc::TunnelPort>(
    "TunnelPort", field("hostIp", &ipc::TunnelPort::host_ip), field("hostPort", &ipc::TunnelPort::host_port),
    field("containerPort", &ipc::TunnelPort::container_port));

template <>
inline constexpr auto record<ipc::PreviewBackupParams> =
    record_def<ipc::PreviewBackupParams>("PreviewBackupParams", field("archivePath", &ipc::PreviewBackupParams::archive_path));

// Compiled once, in container.cpp.
#define TIDEWHARF_IPC_TYPES_CONTAINER_RECORDS(X) \
  X(ipc::TunnelStatusParams) \
  X(ipc::PortMapping) \
  X(ipc::ListContainersParams) \
  X(ipc::RenameContainerParams) \
  X(ipc::StartContainerParams) \
  X(ipc::PauseContainerParams) \
  X(ipc::UnpauseContainerParams) \
  X(ipc::InspectContainerConfigParams) \
  X(ipc::StopContainerParams) \
  X(ipc::RestartContainerParams) \
  X(ipc::RemoveContainerOptions) \
  X(ipc::RemoveContainerParams) \
  X(ipc::CreateContainerOptions) \
  X(ipc::CreateContainerParams) \
  X(ipc::CommitContainerOptions) \
  X(ipc::CommitContainerParams) \
  X(ipc::FetchLogsParams) \
  X(ipc::TunnelTargetsParams) \
  X(ipc::TunnelCloseContainerParams) \
  X(ipc::InspectBackupTargetsParams) \
  X(ipc::TunnelListParams) \
  X(ipc::TunnelCloseParams) \
  X(ipc::TunnelPort) \
  X(ipc::PreviewBackupParams)
TIDEWHARF_IPC_TYPES_CONTAINER_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
