#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tidewharf::platform {

// An unsigned 64-bit decimal number written as one optional "+" and digits
// only; none for anything else (empty, a sign "-", blanks, overflow).
std::optional<std::uint64_t> parse_plus_decimal_u64(std::string_view text);

}  // namespace tidewharf::platform
