/*
 * Copies the text piece by piece, putting `to` wherever `from` stood.
 */
#include "platform/replace_all.hpp"

namespace tidewharf::platform {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` would be found at `at` forever, without moving on.
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t at = 0;
  for (std::size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, at)) {
    out.append(text.substr(at, found - at)).append(to);
    at = found + from.size();
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace tidewharf::platform
