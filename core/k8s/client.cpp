/*
 * Builds the field-selector text of a list request. object_events_field_selector gathers key and
 * value pairs, field_selector escapes and joins them, and by_field_selector puts the text into
 * ListParams whose other members stay unset.
 */
#include "core/k8s/client.hpp"

namespace tidewharf::core::k8s {

std::string escape_field_selector_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // The backslash goes in front of the character it escapes: `a=b,c` becomes `a\=b\,c`.
    if (c == '\\' || c == ',' || c == '=') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string field_selector(const std::vector<std::pair<std::string_view, std::string_view>>& terms) {
  std::string out;
  for (const auto& [key, value] : terms) {
    if (!out.empty()) out.push_back(',');
    // Only values are escaped; a key is written as given.
    out.append(key);
    out.push_back('=');
    out += escape_field_selector_value(value);
  }
  return out;
}

ListParams by_field_selector(std::string selector) {
  ListParams p;
  p.field_selector = std::move(selector);
  return p;
}

ListParams object_events_field_selector(std::string_view name, std::optional<std::string_view> kind) {
  std::vector<std::pair<std::string_view, std::string_view>> terms{{"involvedObject.name", name}};
  if (kind) terms.emplace_back("involvedObject.kind", *kind);
  return by_field_selector(field_selector(terms));
}

}  // namespace tidewharf::core::k8s
