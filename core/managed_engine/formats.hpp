#pragma once

// Reading what the machine tools print: their version lines, Colima's
// status object and Podman's machine arrays. Readers never fail loudly: an
// output that does not read is none or the empty list.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/managed_engine/records.hpp"

namespace tidewharf::core::managed_engine {

// major, minor, patch.
using VersionFloor = std::array<std::uint64_t, 3>;
inline constexpr VersionFloor kColimaVersionFloor = {0, 8, 1};
inline constexpr VersionFloor kPodmanVersionFloor = {5, 0, 0};
VersionFloor engine_version_floor(ManagedEngine engine);

// The first white-space separated word that, past its leading "v"s, starts
// with an ASCII digit and holds a "."; that rest of it. None without one.
std::optional<std::string> parse_cli_version(std::string_view output);

// Whether the first three runs of ASCII digits (missing or overflowing runs
// read 0) are below `floor`; a text without digits is not.
bool version_below_floor(std::string_view version, const VersionFloor& floor);

// The one object of "colima status --json default", trimmed; none when it
// does not read.
std::optional<ColimaStatus> parse_colima_status(std::string_view output);

// The array of "podman machine inspect", trimmed; empty when it does not read.
std::vector<PodmanMachine> parse_podman_machines(std::string_view output);

// The array of "podman machine list --format json"; empty when it does not read.
std::vector<PodmanMachineListEntry> parse_podman_machine_list(std::string_view output);

}  // namespace tidewharf::core::managed_engine
