#pragma once

// One host's observation and its per-round outcome, as the fleet round and
// the cached snapshots carry them.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/fleet/sampled_at.hpp"
#include "core/host_resolver/runtime_records.hpp"
#include "core/host_resolver/unreachable_reason.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_newtype.hpp"

namespace tidewharf::core::fleet {

using host_resolver::EngineKind;
using host_resolver::UnreachableReason;
// The managed engine whose virtual machine is stopped.
using StoppedEngine = host_resolver::ManagedEngineKind;

// A fleet row's identity: a saved host's id, or "LOCALHOST".
struct HostId {
  std::string value;
  friend auto operator<=>(const HostId&, const HostId&) = default;
};

struct ContainerCounts {
  std::uint32_t running = 0;
  std::uint32_t total = 0;
  std::uint32_t unhealthy = 0;
  friend bool operator==(const ContainerCounts&, const ContainerCounts&) = default;
};

// Every figure may be missing, and missing stays distinct from zero.
struct ResourceAggregates {
  std::optional<double> cpu_percent;
  std::optional<std::uint64_t> mem_used_bytes;
  std::optional<std::uint64_t> mem_total_bytes;
  std::optional<std::uint64_t> disk_used_bytes;
  std::optional<std::uint64_t> disk_total_bytes;
  friend bool operator==(const ResourceAggregates&, const ResourceAggregates&) = default;
};

inline constexpr std::uint32_t kSnapshotSchemaVersion = 1;

struct HostSnapshot {
  std::uint32_t schema_version = kSnapshotSchemaVersion;
  HostId host_id;
  EngineKind engine_kind = EngineKind::Unknown;
  UtcTime sampled_at{};
  ContainerCounts containers;
  std::optional<std::uint32_t> images;
  ResourceAggregates resources;
  friend bool operator==(const HostSnapshot&, const HostSnapshot&) = default;
};

struct OutcomeOk {
  HostSnapshot snapshot;
  friend bool operator==(const OutcomeOk&, const OutcomeOk&) = default;
};
struct OutcomeEngineStopped {
  StoppedEngine engine = StoppedEngine::Colima;
  friend bool operator==(const OutcomeEngineStopped&, const OutcomeEngineStopped&) = default;
};
struct OutcomeUnreachable {
  UnreachableReason reason = UnreachableReason::Other;
  std::string message;
  friend bool operator==(const OutcomeUnreachable&, const OutcomeUnreachable&) = default;
};

// The result of one host in one round, tagged by "kind"; only ok carries a
// snapshot.
struct HostObservationOutcome {
  std::variant<OutcomeOk, OutcomeEngineStopped, OutcomeUnreachable,
               std::monostate,  // timeout
               std::monostate,  // trust-required
               std::monostate,  // host-key-changed
               std::monostate>  // not-observed
      value;
  friend bool operator==(const HostObservationOutcome&, const HostObservationOutcome&) = default;
};

}  // namespace tidewharf::core::fleet

namespace tidewharf::json {

template <>
inline constexpr auto newtype<core::fleet::HostId> = newtype_def<core::fleet::HostId>("HostId", &core::fleet::HostId::value);

template <>
inline constexpr auto enumeration<core::fleet::StoppedEngine> =
    enum_values<core::fleet::StoppedEngine>("StoppedEngine", "colima", "podman-machine", "wsl2");

template <>
inline constexpr auto record<core::fleet::ContainerCounts> = record_def<core::fleet::ContainerCounts>(
    "ContainerCounts", field("running", &core::fleet::ContainerCounts::running),
    field("total", &core::fleet::ContainerCounts::total), field("unhealthy", &core::fleet::ContainerCounts::unhealthy));

template <>
inline constexpr auto record<core::fleet::ResourceAggregates> = record_def<core::fleet::ResourceAggregates>(
    "ResourceAggregates", field("cpuPercent", &core::fleet::ResourceAggregates::cpu_percent),
    field("memUsedBytes", &core::fleet::ResourceAggregates::mem_used_bytes),
    field("memTotalBytes", &core::fleet::ResourceAggregates::mem_total_bytes),
    field("diskUsedBytes", &core::fleet::ResourceAggregates::disk_used_bytes),
    field("diskTotalBytes", &core::fleet::ResourceAggregates::disk_total_bytes));

template <>
inline constexpr auto record<core::fleet::HostSnapshot> = record_def<core::fleet::HostSnapshot>(
    "HostSnapshot", field("schemaVersion", &core::fleet::HostSnapshot::schema_version),
    field("hostId", &core::fleet::HostSnapshot::host_id), field("engineKind", &core::fleet::HostSnapshot::engine_kind),
    field("sampledAt", &core::fleet::HostSnapshot::sampled_at),
    field("containers", &core::fleet::HostSnapshot::containers), field("images", &core::fleet::HostSnapshot::images),
    field("resources", &core::fleet::HostSnapshot::resources));

template <>
inline constexpr auto record<core::fleet::OutcomeOk> =
    record_def<core::fleet::OutcomeOk>("Ok", field("snapshot", &core::fleet::OutcomeOk::snapshot));
template <>
inline constexpr auto record<core::fleet::OutcomeEngineStopped> = record_def<core::fleet::OutcomeEngineStopped>(
    "EngineStopped", field("engine", &core::fleet::OutcomeEngineStopped::engine));
template <>
inline constexpr auto record<core::fleet::OutcomeUnreachable> = record_def<core::fleet::OutcomeUnreachable>(
    "Unreachable", field("reason", &core::fleet::OutcomeUnreachable::reason),
    field("message", &core::fleet::OutcomeUnreachable::message));

template <>
inline constexpr auto enumeration<core::fleet::HostObservationOutcome> = internally_tagged(
    "HostObservationOutcome", "kind", &core::fleet::HostObservationOutcome::value, "ok", "engine-stopped",
    "unreachable", "timeout", "trust-required", "host-key-changed", "not-observed");

}  // namespace tidewharf::json
