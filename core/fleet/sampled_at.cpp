#include "core/fleet/sampled_at.hpp"

#include <exception>

#include "json/record_error.hpp"

namespace tidewharf::core::fleet {

std::string format_sampled_at(UtcTime t) {
  std::string text = db::format_rfc3339_utc(t);
  constexpr std::string_view utc_offset = "+00:00";
  if (text.ends_with(utc_offset)) text.replace(text.size() - utc_offset.size(), utc_offset.size(), "Z");
  return text;
}

UtcTime parse_sampled_at(const std::string& text) {
  try {
    return db::parse_timestamp_column(text);
  } catch (const std::exception& e) {
    throw json::ReadError(std::string("invalid RFC 3339 date and time `") + text + "`: " + e.what());
  }
}

}  // namespace tidewharf::core::fleet
