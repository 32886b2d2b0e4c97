#include "core/rpc/host_header.hpp"

#include <algorithm>

namespace tidewharf::core::rpc {

std::optional<std::string> read_host_header(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  const bool visible = std::all_of(value->begin(), value->end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
  if (!visible) return std::nullopt;
  return std::string(*value);
}

}  // namespace tidewharf::core::rpc
