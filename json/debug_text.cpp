/*
 * Turns a camelCase wire name into snake_case: dockerdLogTail gives dockerd_log_tail.
 */
#include "json/debug_text.hpp"

#include <cctype>

namespace tidewharf::json {

std::string snake_case_name(std::string_view wire_name) {
  std::string out;
  out.reserve(wire_name.size() + 4);
  for (const char c : wire_name) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      // A leading capital gets no underscore, and adjacent capitals are split one by one.
      if (!out.empty()) out += '_';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tidewharf::json
