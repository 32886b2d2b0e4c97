/*
 * Converts between byte strings and JSON number arrays, one array element for each byte.
 */
#include "gui/plugins/bytes.hpp"

#include <cstdint>
#include <vector>

#include "gui/commands/args.hpp"

namespace tidewharf::gui::plugins {

nlohmann::ordered_json bytes_to_json(std::string_view bytes) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  out.get_ref<nlohmann::ordered_json::array_t&>().reserve(bytes.size());
  // char may be signed: without the cast, byte 0xFF could go out as -1 instead of 255.
  for (char c : bytes) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

std::string bytes_arg(const nlohmann::json& args, std::string_view command, const std::string& key) {
  const auto values = commands::required_arg<std::vector<std::uint8_t>>(args, command, key);
  return std::string(values.begin(), values.end());
}

}  // namespace tidewharf::gui::plugins
