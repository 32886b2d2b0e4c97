#pragma once

// The name rule and the target rule of Local Domains. Both throw
// LocalDomainError and change nothing.

#include <cstdint>
#include <string>
#include <string_view>

namespace tidewharf::core::local_domain {

// The suffix every full name ends with, after a dot; a constant, not a setting.
inline constexpr const char* kLocalDomainSuffix = "tidewharf.localhost";

// The user's label, trimmed and folded, followed by "." and the suffix.
// Throws LocalDomainError InvalidSubdomain carrying the label as received.
std::string validate_subdomain_label(std::string_view subdomain);

// A container port of 0 is InvalidTargetPort; a protocol other than "tcp"
// in any letter case is InvalidProtocol.
void validate_target(std::uint16_t container_port, std::string_view protocol);

}  // namespace tidewharf::core::local_domain
