#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tidewharf::platform {

// Decodes standard Base64 ("=" padding to a multiple of four, no spare bits
// set), so one text has at most one decoding. On failure gives none and, when
// asked, why: "invalid symbol at offset N", "invalid length" or "invalid last
// symbol at offset N" (offsets only, never a symbol of what may be a secret).
std::optional<std::string> decode_base64(std::string_view text, std::string* error = nullptr);

// Standard Base64 with "=" padding: the one form decode_base64 takes.
std::string encode_base64(std::string_view data);

}  // namespace tidewharf::platform
