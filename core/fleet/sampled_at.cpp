#include "core/fleet/sampled_at.hpp"

#include <exception>
#include <string_view>

#include "json/record_error.hpp"

namespace tidewharf::core::fleet {

std::string format_sampled_at(UtcTime t) { return db::format_rfc3339_utc_z(t); }

void append_sampled_at_string(std::string& out, UtcTime t) {
  // The text holds digits and the marks "-:.TZ" only: nothing to escape.
  out.push_back('"');
  out += db::format_rfc3339_utc_z(t);
  out.push_back('"');
}

namespace {

// "Z" or a numeric offset ends the text: the stored-column forms without
// one are not RFC 3339, and their time would be taken as UTC unasked.
bool ends_with_utc_offset(std::string_view text) {
  if (text.ends_with('Z') || text.ends_with('z')) return true;
  return text.size() >= 6 && (text[text.size() - 6] == '+' || text[text.size() - 6] == '-') &&
         text[text.size() - 3] == ':';
}

}  // namespace

UtcTime parse_sampled_at(const std::string& text) {
  UtcTime t;
  try {
    t = db::parse_timestamp_column(text);
  } catch (const std::exception& e) {
    throw json::ReadError(std::string("invalid RFC 3339 date and time `") + text + "`: " + e.what());
  }
  if (!ends_with_utc_offset(text))
    throw json::ReadError("invalid RFC 3339 date and time `" + text + "`: no UTC offset");
  return t;
}

}  // namespace tidewharf::core::fleet
