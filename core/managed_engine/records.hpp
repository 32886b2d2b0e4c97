#pragma once

// The records of the machine engines (the Colima VM of the profile
// "default" and the Podman machine "podman-machine-default"): the engine
// selector with its fixed names, the status the front-end receives, the
// resource and usage figures, and the records read from the JSON the two
// tools print. Every written key is always present; an absent value is null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::managed_engine {

// "colima" or "podman-machine" on the wire; nothing else reads.
enum class ManagedEngine { Colima, PodmanMachine };

// "idle", "starting", "running", "degraded", "stopping".
enum class ManagedEngineState { Idle, Starting, Running, Degraded, Stopping };

// The tool that drives the engine: "colima" or "podman".
std::string_view engine_tool_name(ManagedEngine engine);
// The VM the program manages: "default" or "podman-machine-default".
std::string_view engine_vm_name(ManagedEngine engine);
// The socket below the home folder: ".colima/default/docker.sock" or
// ".local/share/containers/podman/machine/podman.sock".
std::string_view engine_socket_relative_path(ManagedEngine engine);

// A set of VM sizes; memory and disk in GiB. No bounds: zero goes to the
// tool as written.
struct VmResources {
  std::uint32_t cpus = 0;
  std::uint32_t memory_gib = 0;
  std::uint32_t disk_gib = 0;
  friend bool operator==(const VmResources&, const VmResources&) = default;
};

// One snapshot of one engine.
struct ManagedEngineStatus {
  ManagedEngine engine = ManagedEngine::Colima;
  ManagedEngineState state = ManagedEngineState::Idle;
  bool cli_installed = false;
  std::optional<std::string> cli_version;
  bool below_version_floor = false;
  bool vm_exists = false;
  bool other_profiles_exist = false;
  std::optional<std::uint32_t> cpus;
  std::optional<std::uint64_t> memory_bytes;
  std::optional<std::uint64_t> disk_bytes;
  std::string socket_path;
  std::optional<VmResources> pending_resources;
  // Null and "" differ.
  std::optional<std::string> last_error;
  // All thirteen members, texts exactly.
  friend bool operator==(const ManagedEngineStatus&, const ManagedEngineStatus&) = default;
};

// A copy that shares nothing with `status` (every member is a value).
ManagedEngineStatus clone_managed_engine_status(const ManagedEngineStatus& status);

// One command-line tool that engine detection found.
struct DetectedCli {
  std::string tool;
  std::string path;
  friend bool operator==(const DetectedCli&, const DetectedCli&) = default;
};

// Memory and disk use inside the VM, in bytes.
struct MachineResourceUsage {
  std::uint64_t memory_used_bytes = 0;
  std::uint64_t memory_total_bytes = 0;
  std::uint64_t disk_used_bytes = 0;
  std::uint64_t disk_total_bytes = 0;
  friend bool operator==(const MachineResourceUsage&, const MachineResourceUsage&) = default;
};

// What "colima status --json default" prints. Null counts as absent.
struct ColimaStatus {
  std::optional<std::string> docker_socket;  // a path, or "unix://" and a path
  std::optional<std::uint32_t> cpu;
  std::optional<std::uint64_t> memory;  // bytes
  std::optional<std::uint64_t> disk;    // bytes
  friend bool operator==(const ColimaStatus&, const ColimaStatus&) = default;
};

// The "Resources" of a Podman machine.
struct PodmanMachineResources {
  std::optional<std::uint32_t> cpus;
  std::optional<std::uint64_t> memory;     // MiB
  std::optional<std::uint64_t> disk_size;  // GiB
  friend bool operator==(const PodmanMachineResources&, const PodmanMachineResources&) = default;
};

// One machine of "podman machine inspect". The texts default to empty when
// absent; null for them is a wrong type.
struct PodmanMachine {
  std::string name;
  std::string state;  // as printed, e.g. "running"
  std::optional<PodmanMachineResources> resources;
  friend bool operator==(const PodmanMachine&, const PodmanMachine&) = default;
};

// One machine of "podman machine list --format json".
struct PodmanMachineListEntry {
  std::string name;
  friend bool operator==(const PodmanMachineListEntry&, const PodmanMachineListEntry&) = default;
};

}  // namespace tidewharf::core::managed_engine

namespace tidewharf::json {

template <>
inline constexpr auto enumeration<core::managed_engine::ManagedEngine> =
    enum_values<core::managed_engine::ManagedEngine>("ManagedEngine", "colima", "podman-machine");
template <>
inline constexpr auto enumeration<core::managed_engine::ManagedEngineState> =
    enum_values<core::managed_engine::ManagedEngineState>("ManagedEngineState", "idle", "starting", "running",
                                                          "degraded", "stopping");

template <>
inline constexpr auto record<core::managed_engine::VmResources> = record_def<core::managed_engine::VmResources>(
    "VmResources", field("cpus", &core::managed_engine::VmResources::cpus),
    field("memoryGib", &core::managed_engine::VmResources::memory_gib),
    field("diskGib", &core::managed_engine::VmResources::disk_gib));

template <>
inline constexpr auto record<core::managed_engine::ManagedEngineStatus> =
    record_def<core::managed_engine::ManagedEngineStatus>(
        "ManagedEngineStatus", field("engine", &core::managed_engine::ManagedEngineStatus::engine),
        field("state", &core::managed_engine::ManagedEngineStatus::state),
        field("cliInstalled", &core::managed_engine::ManagedEngineStatus::cli_installed),
        field("cliVersion", &core::managed_engine::ManagedEngineStatus::cli_version),
        field("belowVersionFloor", &core::managed_engine::ManagedEngineStatus::below_version_floor),
        field("vmExists", &core::managed_engine::ManagedEngineStatus::vm_exists),
        field("otherProfilesExist", &core::managed_engine::ManagedEngineStatus::other_profiles_exist),
        field("cpus", &core::managed_engine::ManagedEngineStatus::cpus),
        field("memoryBytes", &core::managed_engine::ManagedEngineStatus::memory_bytes),
        field("diskBytes", &core::managed_engine::ManagedEngineStatus::disk_bytes),
        field("socketPath", &core::managed_engine::ManagedEngineStatus::socket_path),
        field("pendingResources", &core::managed_engine::ManagedEngineStatus::pending_resources),
        field("lastError", &core::managed_engine::ManagedEngineStatus::last_error));

template <>
inline constexpr auto record<core::managed_engine::DetectedCli> = record_def<core::managed_engine::DetectedCli>(
    "DetectedCli", field("tool", &core::managed_engine::DetectedCli::tool),
    field("path", &core::managed_engine::DetectedCli::path));

template <>
inline constexpr auto record<core::managed_engine::MachineResourceUsage> =
    record_def<core::managed_engine::MachineResourceUsage>(
        "MachineResourceUsage", field("memoryUsedBytes", &core::managed_engine::MachineResourceUsage::memory_used_bytes),
        field("memoryTotalBytes", &core::managed_engine::MachineResourceUsage::memory_total_bytes),
        field("diskUsedBytes", &core::managed_engine::MachineResourceUsage::disk_used_bytes),
        field("diskTotalBytes", &core::managed_engine::MachineResourceUsage::disk_total_bytes));

template <>
inline constexpr auto record<core::managed_engine::ColimaStatus> = record_def<core::managed_engine::ColimaStatus>(
    "ColimaStatus", field("docker_socket", &core::managed_engine::ColimaStatus::docker_socket),
    field("cpu", &core::managed_engine::ColimaStatus::cpu), field("memory", &core::managed_engine::ColimaStatus::memory),
    field("disk", &core::managed_engine::ColimaStatus::disk));

template <>
inline constexpr auto record<core::managed_engine::PodmanMachineResources> =
    record_def<core::managed_engine::PodmanMachineResources>(
        "PodmanMachineResources", field("CPUs", &core::managed_engine::PodmanMachineResources::cpus),
        field("Memory", &core::managed_engine::PodmanMachineResources::memory),
        field("DiskSize", &core::managed_engine::PodmanMachineResources::disk_size));

template <>
inline constexpr auto record<core::managed_engine::PodmanMachine> = record_def<core::managed_engine::PodmanMachine>(
    "PodmanMachine", field("Name", &core::managed_engine::PodmanMachine::name).defaulted(),
    field("State", &core::managed_engine::PodmanMachine::state).defaulted(),
    field("Resources", &core::managed_engine::PodmanMachine::resources));

template <>
inline constexpr auto record<core::managed_engine::PodmanMachineListEntry> =
    record_def<core::managed_engine::PodmanMachineListEntry>(
        "PodmanMachineListEntry", field("Name", &core::managed_engine::PodmanMachineListEntry::name).defaulted());

// Compiled once, in records.cpp.
#define TIDEWHARF_CORE_MANAGED_ENGINE_RECORDS_RECORDS(X)                                                 \
  X(core::managed_engine::VmResources)                                                                    \
  X(core::managed_engine::ManagedEngineStatus)                                                            \
  X(core::managed_engine::DetectedCli)                                                                    \
  X(core::managed_engine::MachineResourceUsage)                                                           \
  X(core::managed_engine::ColimaStatus)                                                                   \
  X(core::managed_engine::PodmanMachineResources)                                                         \
  X(core::managed_engine::PodmanMachine)                                                                  \
  X(core::managed_engine::PodmanMachineListEntry)
TIDEWHARF_CORE_MANAGED_ENGINE_RECORDS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
