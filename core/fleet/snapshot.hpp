/*
 * Defines what a round learns about one host and how that is written as JSON. A successful check
 * gives a HostSnapshot, which travels inside a HostObservationOutcome; the other outcomes carry a
 * small record or nothing but their tag. The second half describes each type to the json layer
 * through member pointers and names, and reading, writing and the schema all work from these
 * descriptions. The macro lists at the end pass the same types to snapshot.cpp, so a new record
 * needs its struct, its description and its list entry.
 */
#pragma once

// One host's observation and its per-round outcome, as the fleet round and
// the cached snapshots carry them.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/fleet/sampled_at.hpp"
#include "core/host_resolver/runtime_records.hpp"
#include "core/host_resolver/unreachable_reason.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_newtype.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::fleet {

using host_resolver::EngineKind;
using host_resolver::UnreachableReason;
// The managed engine whose virtual machine is stopped.
using StoppedEngine = host_resolver::ManagedEngineKind;

// A fleet row's identity: a saved host's id, or "LOCALHOST".
struct HostId {
  std::string value;
  // Gives equality as well as an order by the bytes of the id, so case matters: "localhost" is not
  // the same row as "LOCALHOST".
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
  // A value that is not finite is written as null. NaN also never equals itself, so a snapshot
  // that holds it differs from its own copy.
  std::optional<double> cpu_percent;
  std::optional<std::uint64_t> mem_used_bytes;
  std::optional<std::uint64_t> mem_total_bytes;
  std::optional<std::uint64_t> disk_used_bytes;
  std::optional<std::uint64_t> disk_total_bytes;
  friend bool operator==(const ResourceAggregates&, const ResourceAggregates&) = default;
};

// The default for snapshots built in code; one that is read keeps the number from its text.
inline constexpr std::uint32_t kSnapshotSchemaVersion = 1;

struct HostSnapshot {
  std::uint32_t schema_version = kSnapshotSchemaVersion;
  HostId host_id;
  // Stays Unknown until whoever fills the snapshot sets it.
  EngineKind engine_kind = EngineKind::Unknown;
  UtcTime sampled_at{};
  ContainerCounts containers;
  // None means the engine could not tell, and is written as null; 0 means that it stores no
  // images.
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
// reason is the short cause for display, message the full detail.
struct OutcomeUnreachable {
  UnreachableReason reason = UnreachableReason::Other;
  std::string message;
  friend bool operator==(const OutcomeUnreachable&, const OutcomeUnreachable&) = default;
};

// The result of one host in one round, tagged by "kind"; only ok carries a
// snapshot.
struct HostObservationOutcome {
  // The position is the meaning: it selects the tag in the description below. std::monostate
  // occurs four times, so std::get or assignment by type does not compile for it; use the index,
  // as in std::in_place_index<3> for a timeout. A default-made outcome holds index 0, an ok with
  // an empty snapshot, so choose the alternative explicitly.
  std::variant<OutcomeOk, OutcomeEngineStopped, OutcomeUnreachable,
               std::monostate,  // timeout
               std::monostate,  // trust-required
               std::monostate,  // host-key-changed
               std::monostate>  // not-observed
      value;
  // Variants compare their index first, so a timeout and a trust-required outcome differ although
  // both hold a monostate.
  friend bool operator==(const HostObservationOutcome&, const HostObservationOutcome&) = default;
};

// The fleet answers' values: every key present, absent figures null (a
// CPU figure that is not finite too), keys in byte order, nested objects
// included.
nlohmann::json host_snapshot_to_value(const HostSnapshot& snapshot);
// nlohmann::json keeps its keys sorted, so diskTotalBytes comes before memUsedBytes here, while
// the record's own text has the memory figures first.
nlohmann::json resource_aggregates_to_value(const ResourceAggregates& resources);

}  // namespace tidewharf::core::fleet

namespace tidewharf::json {

// On the wire this is the bare string, "h" and not an object with a value key.
template <>
inline constexpr auto newtype<core::fleet::HostId> = newtype_def<core::fleet::HostId>("HostId", &core::fleet::HostId::value)
        .describe("Fleet row identity (D1): the `host_id` of a saved Host profile, or `LOCALHOST`. A transparent "
                  "newtype over the `String` ids used across the backend — adapt to existing `&str` boundaries "
                  "with [`HostId::as_str`].");

// The names are given without their enumerators, so they pair up by position and must keep the
// order of ManagedEngineKind.
template <>
inline constexpr auto enumeration<core::fleet::StoppedEngine> =
    enum_values<core::fleet::StoppedEngine>("StoppedEngine", "colima", "podman-machine", "wsl2")
        .describe("A Managed Engine whose VM is stopped. Distinct from Docker/network failure so fleet observation "
                  "can surface `engine-stopped` (#418).");

// The order of the fields is the order in which the keys are written.
template <>
inline constexpr auto record<core::fleet::ContainerCounts> = record_def<core::fleet::ContainerCounts>(
    "ContainerCounts", field("running", &core::fleet::ContainerCounts::running),
    field("total", &core::fleet::ContainerCounts::total), field("unhealthy", &core::fleet::ContainerCounts::unhealthy))
        .describe("Container-state aggregates of one snapshot. `total` includes stopped containers; `unhealthy` "
                  "counts containers whose health check is failing.");

// Because the members are optional, a missing key reads as none, and none of the keys is listed as
// required in the schema.
template <>
inline constexpr auto record<core::fleet::ResourceAggregates> = record_def<core::fleet::ResourceAggregates>(
    "ResourceAggregates", field("cpuPercent", &core::fleet::ResourceAggregates::cpu_percent),
    field("memUsedBytes", &core::fleet::ResourceAggregates::mem_used_bytes),
    field("memTotalBytes", &core::fleet::ResourceAggregates::mem_total_bytes),
    field("diskUsedBytes", &core::fleet::ResourceAggregates::disk_used_bytes),
    field("diskTotalBytes", &core::fleet::ResourceAggregates::disk_total_bytes))
        .describe("Host-level resource aggregates. Every field is optional: engines differ in what they can report, "
                  "and an absent value must stay distinguishable from a measured zero.");

// images is the one optional member here. The resources object itself must be present, even when
// figures inside it are missing.
template <>
inline constexpr auto record<core::fleet::HostSnapshot> = record_def<core::fleet::HostSnapshot>(
    "HostSnapshot", field("schemaVersion", &core::fleet::HostSnapshot::schema_version),
    field("hostId", &core::fleet::HostSnapshot::host_id), field("engineKind", &core::fleet::HostSnapshot::engine_kind),
    field("sampledAt", &core::fleet::HostSnapshot::sampled_at),
    field("containers", &core::fleet::HostSnapshot::containers), field("images", &core::fleet::HostSnapshot::images)
        .describe("How many images the engine stores. Optional like the resource aggregates: an engine that cannot "
                  "report it (no `system df`) must stay distinguishable from one that reports none."),
    field("resources", &core::fleet::HostSnapshot::resources))
        .describe("One read-only, immutable observation of a single Host at a point in time.\n\nExistence of this "
                  "type is the proof of a successful check: a zero-container Host still produces a `HostSnapshot` "
                  "(with all counts at zero), while failures and unchecked states are [`HostObservationOutcome`] "
                  "variants that carry no snapshot at all. The observed `engine_kind` is an attribute of the "
                  "snapshot, never part of the row identity (D1) — on engine switch, cached metrics stay labeled "
                  "with the engine that produced them.");

// The record's fields stand beside the tag, not below it: {"kind":"ok","snapshot":{...}}. The
// monostate outcomes have no fields and so need no record.
template <>
inline constexpr auto record<core::fleet::OutcomeOk> =
    record_def<core::fleet::OutcomeOk>("Ok", field("snapshot", &core::fleet::OutcomeOk::snapshot));
template <>
inline constexpr auto record<core::fleet::OutcomeEngineStopped> = record_def<core::fleet::OutcomeEngineStopped>(
    "EngineStopped", field("engine", &core::fleet::OutcomeEngineStopped::engine));
// With both keys missing, the read error names reason, as it comes first.
template <>
inline constexpr auto record<core::fleet::OutcomeUnreachable> = record_def<core::fleet::OutcomeUnreachable>(
    "Unreachable", field("reason", &core::fleet::OutcomeUnreachable::reason),
    field("message", &core::fleet::OutcomeUnreachable::message));

// The seven tags and the seven descriptions pair up by position with the variant's alternatives:
// index 3 is the first monostate and gets "timeout". Inserting or moving an alternative means
// changing all three lists together, or outcomes are written under the wrong kind.
template <>
inline constexpr auto enumeration<core::fleet::HostObservationOutcome> = internally_tagged(
    "HostObservationOutcome", "kind", &core::fleet::HostObservationOutcome::value, "ok", "engine-stopped",
    "unreachable", "timeout", "trust-required", "host-key-changed", "not-observed")
        .describe("Per-host result of one Sampling Round (D2/D3/#418).\n\nSerialized form uses the taxonomy's "
                  "kebab-case names (`ok`, `engine-stopped`, `unreachable`, `timeout`, `trust-required`, "
                  "`host-key-changed`, `not-observed`) as the `kind` tag.")
        .describe_variants(
            "Checked, successfully: the snapshot exists, even for zero containers.",
            "Checked: the Managed Engine VM is stopped; metrics are empty. Never folded into \"All clear\" — it "
            "derives an anomaly.",
            "Failed: the Host could not be reached this round. The row shows `reason`; `message` stays available "
            "as the full detail.",
            "Failed: the per-host budget elapsed before the collector finished.",
            "No stored credential or no pinned host key. Not silently sampled; trust flows start only from an "
            "explicit user action (D3).",
            "The Host's SSH key no longer matches the pinned key. Not sampled (D3).",
            "The \"Observe this Host\" switch is off. The orchestrator never emits this — switched-off Hosts are "
            "not in the round's scope — but shells use it to render excluded Hosts in management surfaces.");

// Compiled once, in snapshot.cpp.
#define TIDEWHARF_CORE_FLEET_SNAPSHOT_RECORDS(X) \
  X(core::fleet::ContainerCounts) \
  X(core::fleet::ResourceAggregates) \
  X(core::fleet::HostSnapshot) \
  X(core::fleet::OutcomeOk) \
  X(core::fleet::OutcomeEngineStopped) \
  X(core::fleet::OutcomeUnreachable)
// Kept apart from the records because a variant goes through a different macro.
#define TIDEWHARF_CORE_FLEET_SNAPSHOT_VARIANTS(X) \
  X(core::fleet::HostObservationOutcome)
// Expanded here with the extern macros and in snapshot.cpp with the instantiating ones, so both
// sides name the same types. The entries begin with core::fleet, which resolves inside namespace
// tidewharf, so expand the lists there.
TIDEWHARF_CORE_FLEET_SNAPSHOT_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_CORE_FLEET_SNAPSHOT_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
