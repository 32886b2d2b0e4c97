#pragma once

// The log options' date-time fields: an RFC 3339 date-time with an offset,
// held as the instant in UTC.

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/k8s/time.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::commands {

using LogInstant = core::k8s::Instant;

// "T", "t" or a space between date and time.
struct log_instant_codec {
  static std::string expected() { return "an RFC 3339 formatted date and time string"; }
  template <class S>
  static LogInstant read(S& s) {
    if (s.kind() != json::Kind::String) json::wrong_type(s, expected());
    const std::string text = s.take_string();
    auto parsed = core::k8s::parse_rfc3339(text);
    if (auto* failure = std::get_if<std::string>(&parsed)) {
      s.fail("invalid RFC 3339 date and time `" + text + "`: " + *failure);
    }
    return std::get<LogInstant>(parsed);
  }
  static nlohmann::ordered_json write(const LogInstant& t) { return core::k8s::format_timestamp(t); }
  static nlohmann::ordered_json schema(json::SchemaGenerator&) { return {{"type", "string"}, {"format", "date-time"}}; }
};

}  // namespace tidewharf::gui::commands
