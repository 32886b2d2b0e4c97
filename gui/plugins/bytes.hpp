#pragma once

// Bytes cross to and from the front-end as JSON arrays of numbers 0 to 255.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tidewharf::gui::plugins {

nlohmann::ordered_json bytes_to_json(std::string_view bytes);

// The argument `key` as bytes; InvalidArgs as every argument.
std::string bytes_arg(const nlohmann::json& args, std::string_view command, const std::string& key);

}  // namespace tidewharf::gui::plugins
