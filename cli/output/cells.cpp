/*
 * Turns members of JSON results into cell texts. The field cells look up their key through member,
 * which answers null for a missing key or a value that is no object, and test the type before
 * reading, so that an unexpected type ends in a fallback and not in an nlohmann exception.
 * Integers pass is_whole_number before whole_value converts them. value_text renders a single
 * value, and field_text_cell builds on it for whole members. No state is kept between calls.
 */
#include "cli/output/cells.hpp"

#include <cstdio>
#include <limits>

#include "json/writer.hpp"

namespace tidewharf::cli::output {

namespace {

constexpr auto kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Call only after is_whole_number has accepted the value: the unsigned branch relies on it fitting
// into the signed type.
std::int64_t whole_value(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
  return value.get<std::int64_t>();
}

// One decimal, rounded to nearest with ties to the even digit.
std::string one_decimal(double value) {
  char buffer[64];
  // 1.25 is exact in binary and therefore a real tie, which gives 1.2; 12.345 gives 12.3.
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

}  // namespace

// The pointer refers into `item` and is valid only while that lives unchanged. A member that holds
// JSON null gives a pointer to it, not a null pointer.
const nlohmann::json* member(const nlohmann::json& item, std::string_view key) {
  if (!item.is_object()) return nullptr;
  const auto it = item.find(key);
  return it == item.end() ? nullptr : &*it;
}

bool is_whole_number(const nlohmann::json& value) {
  // Must come first: nlohmann counts unsigned numbers as integers too, so the test below would
  // also accept 18446744073709551615.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= kInt64Max;
  return value.is_number_integer();
}

// An empty string stays an empty cell; only a missing member or another type gives "-".
std::string string_field_cell(const nlohmann::json& item, std::string_view key) {
  const auto* v = member(item, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : "-";
}

std::string bool_field_cell(const nlohmann::json& item, std::string_view key) {
  const auto* v = member(item, key);
  if (v == nullptr || !v->is_boolean()) return "-";
  return v->get<bool>() ? "true" : "false";
}

std::string integer_field_cell(const nlohmann::json& item, std::string_view key) {
  const auto* v = member(item, key);
  return v != nullptr && is_whole_number(*v) ? std::to_string(whole_value(*v)) : "-";
}

// The fallback 0 can't be told from a stored 0; integer_field_cell keeps them apart.
std::int64_t integer_field(const nlohmann::json& item, std::string_view key) {
  const auto* v = member(item, key);
  return v != nullptr && is_whole_number(*v) ? whole_value(*v) : 0;
}

std::string value_text(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (is_whole_number(value)) return std::to_string(whole_value(value));
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) {
    if (const auto* ip = member(value, "ip"); ip != nullptr && ip->is_string()) return ip->get<std::string>();
    if (const auto* port = member(value, "port"); port != nullptr && is_whole_number(*port)) {
      const auto* protocol = member(value, "protocol");
      return std::to_string(whole_value(*port)) + "/" +
             (protocol != nullptr && protocol->is_string() ? protocol->get<std::string>() : std::string("TCP"));
    }
  }
  // Reached by null, fractions, arrays, unsigned numbers above the signed maximum and objects
  // without a usable ip or port.
  return json::write(value);
}

std::string field_text_cell(const nlohmann::json& item, std::string_view key) {
  const auto* v = member(item, key);
  if (v == nullptr || v->is_null()) return "-";
  if (v->is_array()) {
    std::string joined;
    bool first = true;
    for (const auto& element : *v) {
      // A flag, not a test for empty text, so that an empty first element keeps its place:
      // ["","a"] gives ",a".
      if (!first) joined += ",";
      joined += value_text(element);
      first = false;
    }
    return joined.empty() ? "-" : joined;
  }
  // An object that is the member itself is written out as JSON, even with a port in it; value_text
  // shortens objects only as array elements.
  if (v->is_object() || v->is_number()) return v->is_object() ? json::write(*v) : value_text(*v);
  return value_text(*v);
}

std::string string_list_cell(const nlohmann::json& item, std::string_view key) {
  const auto* v = member(item, key);
  if (v == nullptr || !v->is_array()) return "-";
  std::string joined;
  for (const auto& element : *v) {
    // Other types are skipped without leaving a gap: ["a",3,"b"] gives a,b.
    if (!element.is_string()) continue;
    if (!joined.empty()) joined += ",";
    joined += element.get<std::string>();
  }
  return joined.empty() ? "-" : joined;
}

// Unlike value_text, a missing protocol shows as "-" and not as TCP, and a missing port as 0.
std::string service_port_text(const nlohmann::json& port) {
  return std::to_string(integer_field(port, "port")) + "/" + string_field_cell(port, "protocol");
}

std::string port_list_cell(const nlohmann::json* ports) {
  if (ports == nullptr || !ports->is_array() || ports->empty()) return "-";
  std::string joined;
  for (const auto& port : *ports) {
    // Testing the text is enough here, because each entry contains at least the slash.
    if (!joined.empty()) joined += ", ";
    joined += service_port_text(port);
  }
  return joined;
}

std::string scope_cell(const nlohmann::json& item) {
  const auto* v = member(item, "namespaced");
  if (v == nullptr || !v->is_boolean()) return "-";
  return v->get<bool>() ? "Namespaced" : "Cluster";
}

std::string container_name_cell(const nlohmann::json& item, std::string_view key) {
  const auto* names = member(item, key);
  if (names == nullptr || !names->is_array() || names->empty() || !(*names)[0].is_string()) return "-";
  // A view into the JSON string itself; only the return copies. A name made of slashes alone ends
  // up empty, not "-".
  std::string_view name = (*names)[0].get_ref<const std::string&>();
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return std::string(name);
}

std::string probe_result_cell(const nlohmann::json& item) {
  const auto* probe = member(item, "targetProbe");
  if (probe == nullptr) return "-";
  const auto* result = member(*probe, "result");
  if (result == nullptr || !result->is_string()) return "-";
  const auto& text = result->get_ref<const std::string&>();
  // Only `unknown` is extended by its reason, and a reason of "-" counts as none.
  if (text == "unknown") {
    const auto* reason = member(*probe, "reason");
    if (reason != nullptr && reason->is_string() && reason->get_ref<const std::string&>() != "-") {
      return "unknown:" + reason->get<std::string>();
    }
  }
  return text;
}

std::string latency_cell(const nlohmann::json* value) {
  if (value == nullptr || !value->is_number()) return "-";
  const double ms = value->is_number_float()      ? value->get<double>()
                    : value->is_number_unsigned() ? static_cast<double>(value->get<std::uint64_t>())
                                                  : static_cast<double>(value->get<std::int64_t>());
  // Decided before rounding, so even -0.01 reads as timeout and not as -0.0 ms.
  if (ms < 0) return "timeout";
  return one_decimal(ms) + " ms";
}

std::string format_byte_size(std::int64_t bytes) {
  if (bytes < 0) return "-";
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double x = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Stops at the last unit, so larger sizes just grow in TiB. 2147483648 starts as 2097152 KiB and
  // passes 2048 MiB to reach 2.0 GiB.
  while (x >= 1024.0 && unit + 1 < std::size(kUnits)) {
    x /= 1024.0;
    ++unit;
  }
  return one_decimal(x) + " " + kUnits[unit];
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (const unsigned char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx; counting the others counts characters.
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string short_id(std::string_view id) {
  if (id.empty()) return "-";
  std::size_t chars = 0;
  std::size_t end = 0;
  while (end < id.size()) {
    if ((static_cast<unsigned char>(id[end]) & 0xC0) != 0x80) {
      // The cut is made only where a thirteenth character begins, so the twelfth keeps all its
      // bytes. Thirteen two-byte letters, 26 bytes, are cut at 24.
      if (chars == 12) break;
      ++chars;
    }
    ++end;
  }
  return std::string(id.substr(0, end));
}

std::pair<std::string, std::string> split_image_ref(std::string_view reference) {
  const auto colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {std::string(reference), "<none>"};
  return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
}

}  // namespace tidewharf::cli::output
