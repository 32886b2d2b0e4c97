#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/token.hpp"

namespace tidewharf::json {

// How type and value errors name the value that came:
// "null", "boolean `true`", "integer `5`", "integer `-5`",
// "floating point `5.0`", "string \"x\"", "sequence", "map".
std::string describe(const nlohmann::json& value);
std::string describe(const nlohmann::ordered_json& value);
std::string describe(const Token& token);
std::string describe(const Number& number);
std::string describe_string(std::string_view text);  // string "text"

// The name of the unit value where a unit is what came.
inline constexpr std::string_view unit_value_text = "unit value";

// Display form of a text between double quotes: quote, backslash, tab,
// carriage return, line feed and NUL with a backslash escape, other control
// characters as \u{hex}.
std::string quoted_text(std::string_view text);

// The messages of failed reads.
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);

}  // namespace tidewharf::json
