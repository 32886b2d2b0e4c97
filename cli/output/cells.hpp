#pragma once

// How members of JSON results become the short texts of table cells and
// views. Pure functions; none fails: a missing or unusable value gives its
// fallback (usually "-").

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace tidewharf::cli::output {

// The member `key` of `item`, or null when `item` is no object or lacks it.
const nlohmann::json* member(const nlohmann::json& item, std::string_view key);

// An unsigned integer up to the signed 64-bit maximum, or a signed integer.
bool is_whole_number(const nlohmann::json& value);

std::string string_field_cell(const nlohmann::json& item, std::string_view key);
std::string bool_field_cell(const nlohmann::json& item, std::string_view key);
std::string integer_field_cell(const nlohmann::json& item, std::string_view key);
std::int64_t integer_field(const nlohmann::json& item, std::string_view key);
std::string field_text_cell(const nlohmann::json& item, std::string_view key);
std::string value_text(const nlohmann::json& value);
std::string string_list_cell(const nlohmann::json& item, std::string_view key);
std::string port_list_cell(const nlohmann::json* ports);
std::string service_port_text(const nlohmann::json& port);
std::string scope_cell(const nlohmann::json& item);
std::string container_name_cell(const nlohmann::json& item, std::string_view key);
std::string probe_result_cell(const nlohmann::json& item);
std::string latency_cell(const nlohmann::json* value);
std::string format_byte_size(std::int64_t bytes);
std::string short_id(std::string_view id);
std::pair<std::string, std::string> split_image_ref(std::string_view reference);

// Unicode scalar values in UTF-8 text.
std::size_t char_count(std::string_view text);

}  // namespace tidewharf::cli::output
