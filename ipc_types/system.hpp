#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// docker_info and all_containers_stats take no parameters.
struct DockerInfoParams {};
struct SystemDfParams {};

// What system_prune removes; none leaves the choice to the operation.
struct SystemPruneParams {
  std::optional<bool> containers;
  std::optional<bool> images;
  std::optional<bool> networks;
  std::optional<bool> volumes;
  std::optional<bool> build_cache;

  friend bool operator==(const SystemPruneParams&, const SystemPruneParams&) = default;
};

// The host address ping_host measures.
struct PingHostParams {
  std::string address;

  friend bool operator==(const PingHostParams&, const PingHostParams&) = default;
};

// The answer of the local servers' ping route. The optional texts are left
// out when absent, never written as null.
struct PingResponse {
  std::uint32_t version = 1;
  std::uint32_t pid = 0;
  std::string started_at;
  std::optional<std::string> gui_version;
  std::optional<std::string> server_version;
  std::optional<std::string> server_kind;

  friend bool operator==(const PingResponse&, const PingResponse&) = default;
};

// The object of an engine event: its id and the engine's attributes.
struct DockerEventActor {
  std::string id;
  std::map<std::string, std::string> attributes;
  friend bool operator==(const DockerEventActor&, const DockerEventActor&) = default;
};

// One item of the engine event stream (monitor_events).
struct DockerEvent {
  std::string timestamp;  // RFC 3339, UTC
  std::string type;       // "container", "image", ...; "" when the engine gave none
  std::string action;
  DockerEventActor actor;
  std::optional<std::string> scope;  // written as null when the engine gave none
  friend bool operator==(const DockerEvent&, const DockerEvent&) = default;
};

// The "container" member of the overview statistics.
struct OverviewContainerCounts {
  std::uint32_t total = 0;
  std::uint32_t running = 0;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <> inline constexpr auto record<ipc::DockerInfoParams> = record_def<ipc::DockerInfoParams>("DockerInfoParams");
template <> inline constexpr auto record<ipc::SystemDfParams> = record_def<ipc::SystemDfParams>("SystemDfParams");

template <>
inline constexpr auto record<ipc::SystemPruneParams> = record_def<ipc::SystemPruneParams>(
    "SystemPruneParams", field("containers", &ipc::SystemPruneParams::containers),
    field("images", &ipc::SystemPruneParams::images), field("networks", &ipc::SystemPruneParams::networks),
    field("volumes", &ipc::SystemPruneParams::volumes), field("buildCache", &ipc::SystemPruneParams::build_cache));

template <>
inline constexpr auto record<ipc::PingHostParams> =
    record_def<ipc::PingHostParams>("PingHostParams", field("address", &ipc::PingHostParams::address));

template <>
inline constexpr auto record<ipc::PingResponse> = record_def<ipc::PingResponse>(
    "PingResponse", field("version", &ipc::PingResponse::version), field("pid", &ipc::PingResponse::pid),
    field("startedAt", &ipc::PingResponse::started_at),
    field("guiVersion", &ipc::PingResponse::gui_version).defaulted().skip_if_empty(),
    field("serverVersion", &ipc::PingResponse::server_version).defaulted().skip_if_empty(),
    field("serverKind", &ipc::PingResponse::server_kind).defaulted().skip_if_empty());

template <>
inline constexpr auto record<ipc::DockerEventActor> = record_def<ipc::DockerEventActor>(
    "DockerEventActor", field("id", &ipc::DockerEventActor::id), field("attributes", &ipc::DockerEventActor::attributes));

template <>
inline constexpr auto record<ipc::DockerEvent> = record_def<ipc::DockerEvent>(
    "DockerEvent", field("timestamp", &ipc::DockerEvent::timestamp), field("type", &ipc::DockerEvent::type),
    field("action", &ipc::DockerEvent::action), field("actor", &ipc::DockerEvent::actor),
    field("scope", &ipc::DockerEvent::scope));

template <>
inline constexpr auto record<ipc::OverviewContainerCounts> = record_def<ipc::OverviewContainerCounts>(
    "OverviewContainerCounts", field("total", &ipc::OverviewContainerCounts::total),
    field("running", &ipc::OverviewContainerCounts::running));

// Compiled once, in system.cpp.
#define TIDEWHARF_IPC_TYPES_SYSTEM_RECORDS(X) \
  X(ipc::DockerInfoParams) \
  X(ipc::SystemDfParams) \
  X(ipc::SystemPruneParams) \
  X(ipc::PingHostParams) \
  X(ipc::PingResponse) \
  X(ipc::DockerEventActor) \
  X(ipc::DockerEvent) \
  X(ipc::OverviewContainerCounts)
TIDEWHARF_IPC_TYPES_SYSTEM_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
