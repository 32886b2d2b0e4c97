/*
 * Tests each byte on its own; an empty value passes.
 */
#include "platform/header_text.hpp"

#include <algorithm>

namespace tidewharf::platform {

bool is_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    // Makes the range test independent of whether char is signed.
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

}  // namespace tidewharf::platform
