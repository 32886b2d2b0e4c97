#pragma once

#include <optional>
#include <string_view>

#include "json/record_enum.hpp"

namespace tidewharf::core::host_resolver {

// Why an engine could not be reached, in the wire form the fleet reports.
enum class UnreachableReason { ConnectionRefused, AuthenticationFailed, TimedOut, NetworkUnreachable, Other };

// "connection-refused", "authentication-failed", "timed-out",
// "network-unreachable", "other".
std::string_view unreachable_reason_name(UnreachableReason reason);
std::optional<UnreachableReason> parse_unreachable_reason(std::string_view name);

// Reads the reason from its wire name or its index 0 to 4; throws
// json::ReadError (unknown variant, or an index out of range).
UnreachableReason read_unreachable_reason(const nlohmann::json& value);

// The engines the program manages itself, which can be stopped.
enum class ManagedEngineKind { Colima, PodmanMachine, Wsl2 };

// "colima", "podman-machine", "wsl2".
std::string_view managed_engine_kind_name(ManagedEngineKind kind);

}  // namespace tidewharf::core::host_resolver

namespace tidewharf::json {

template <>
inline constexpr auto enumeration<core::host_resolver::UnreachableReason> =
    enum_values<core::host_resolver::UnreachableReason>("UnreachableReason", "connection-refused",
                                                        "authentication-failed", "timed-out",
                                                        "network-unreachable", "other");

}  // namespace tidewharf::json
