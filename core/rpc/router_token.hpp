#pragma once

#include <optional>
#include <string_view>

namespace tidewharf::core::rpc {

// True when the Authorization value holds only TAB and bytes 0x20..0x7E and
// equals "Bearer " followed by the token byte for byte. The bytes are
// compared in constant time, so the answer's timing tells nothing about how
// much of a guess was right. A missing header is false.
bool bearer_token_matches(std::optional<std::string_view> authorization, std::string_view token);

}  // namespace tidewharf::core::rpc
