#pragma once

// A TCP port as engines and URLs write it: decimal digits, at most one
// leading "+", no more than 65535.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tidewharf::platform {

// 0..65535; none for anything else (callers that need a real port refuse 0).
std::optional<std::uint16_t> parse_port_text(std::string_view text);

}  // namespace tidewharf::platform
