#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tidewharf::json {

// Compact text: no white space between tokens. Strings escape only the
// quotation mark, the backslash and control characters below 0x20 (\b \f \n
// \r \t, others as \u00xx); everything else is written as it is. Floats are
// written in their shortest round-trip form ("12.0", "0.25", "1e21", "1e-7");
// a float that is not finite is written as null.
std::string write(const nlohmann::json& value);
std::string write(const nlohmann::ordered_json& value);

// Pretty text: two-space indent, every member and element on its own line,
// "key": value with one space, "[]" and "{}" for empty containers.
std::string write_pretty(const nlohmann::json& value);
std::string write_pretty(const nlohmann::ordered_json& value);

// Appending forms for callers that assemble a larger text.
void write_to(std::string& out, const nlohmann::json& value, bool pretty = false);
void write_to(std::string& out, const nlohmann::ordered_json& value, bool pretty = false);

// One string as a JSON string literal, with the quotes.
void append_string(std::string& out, std::string_view text);
std::string quote_string(std::string_view text);

// The shortest text that reads back as the same double, always with a
// fraction or an exponent. Non-finite values give "NaN", "inf", "-inf".
std::string format_float(double value);
void append_float(std::string& out, double value);

// Numbers as the compact text writes them: an integer in decimal, a float
// as append_float does, or null when it is not finite.
template <std::integral I>
void append_integer(std::string& out, I value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}
void append_json_float(std::string& out, double value);

}  // namespace tidewharf::json
