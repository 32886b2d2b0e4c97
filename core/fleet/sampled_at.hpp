#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/db/timestamp.hpp"
#include "json/record.hpp"

namespace tidewharf::core::fleet {

using UtcTime = db::UtcTime;

// RFC 3339 in UTC ending in "Z"; the fraction only when it is not zero, with
// 3, 6 or 9 digits.
std::string format_sampled_at(UtcTime t);
// The same as a JSON string, appended to `out`.
void append_sampled_at_string(std::string& out, UtcTime t);

// Reads RFC 3339 text with any offset, as the instant in UTC; throws
// json::ReadError with the parser's reason.
UtcTime parse_sampled_at(const std::string& text);

// The codec of a UTC instant on the wire: an RFC 3339 string.
struct utc_time_codec {
  static std::string expected() { return "an RFC 3339 formatted date and time string"; }
  template <class S>
  static UtcTime read(S& s) {
    if (s.kind() != json::Kind::String) json::wrong_type(s, expected());
    const std::string text = s.take_string();
    try {
      return parse_sampled_at(text);
    } catch (const json::ReadError& e) {
      json::rethrow_at(s, e);
    }
  }
  static nlohmann::ordered_json write(UtcTime t) { return format_sampled_at(t); }
  static nlohmann::ordered_json schema(json::SchemaGenerator&) { return {{"type", "string"}, {"format", "date-time"}}; }
};

// The text writers (json/value_text.hpp, json/declared_text.hpp) find these
// by the codec's namespace: a long series writes one time per row, and its
// own text costs less than a tree.
template <class Tree>
void append_text_as(const utc_time_codec*, std::string& out, UtcTime t, Tree) {
  append_sampled_at_string(out, t);
}
template <class C>
void append_declared_as(const utc_time_codec*, std::string& out, UtcTime t) {
  append_sampled_at_string(out, t);
}

}  // namespace tidewharf::core::fleet

namespace tidewharf::json {
template <>
struct codec<core::fleet::UtcTime> : core::fleet::utc_time_codec {};
}  // namespace tidewharf::json
