#pragma once

#include <optional>
#include <string_view>

namespace tidewharf::core::host_resolver {

// Why an engine could not be reached, in the wire form the fleet reports.
enum class UnreachableReason { ConnectionRefused, AuthenticationFailed, TimedOut, NetworkUnreachable, Other };

// "connection-refused", "authentication-failed", "timed-out",
// "network-unreachable", "other".
std::string_view unreachable_reason_name(UnreachableReason reason);
std::optional<UnreachableReason> parse_unreachable_reason(std::string_view name);

// The engines the program manages itself, which can be stopped.
enum class ManagedEngineKind { Colima, PodmanMachine, Wsl2 };

// "colima", "podman-machine", "wsl2".
std::string_view managed_engine_kind_name(ManagedEngineKind kind);

}  // namespace tidewharf::core::host_resolver
