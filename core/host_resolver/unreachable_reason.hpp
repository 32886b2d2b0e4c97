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
                                                        "network-unreachable", "other")
        .describe("Why a Host could not be reached, in terms a person can act on.\n\nDerived from typed error "
                  "variants at the resolve seam, NEVER by matching on error text. The raw error chain stays "
                  "available as the outcome's `message`, but a Fleet row is a scan target: it shows the cause, not "
                  "the call path. Without this, `docker: resolve remote socket path: SSH error: Connection refused "
                  "(os error 61)` clipped to `docker: resolve…` — the row spent its width on the least useful "
                  "end of the string.")
        .describe_values("Something answered at the address and refused the connection.",
                         "The stored credential was rejected.", "Nothing answered within the connect budget.",
                         "No route to the Host, or its name did not resolve.",
                         "Anything else; `message` carries the raw chain.");

}  // namespace tidewharf::json
