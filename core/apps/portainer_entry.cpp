/*
 * Reads a template in two steps: the record table fills the known members, then a loop keeps the
 * remaining ones by name.
 */
#include "core/apps/portainer_entry.hpp"

#include "json/describe.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_APPS_PORTAINER_ENTRY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}

namespace tidewharf::core::apps {

namespace {

bool is_entry_member(const std::string& name) {
  bool known = false;
  json::detail::for_each_index<std::remove_cvref_t<decltype(json::record<PortainerEntry>)>::size>(
      [&]<std::size_t I>() { known = known || std::get<I>(json::record<PortainerEntry>.fields).name == name; });
  return known;
}

}  // namespace

PortainerEntry read_portainer_entry(const nlohmann::json& object) {
  if (!object.is_object()) {
    throw json::ReadError(json::invalid_type(json::describe(object), "struct PortainerEntry"));
  }
  PortainerEntry entry = json::read_value<PortainerEntry>(object);
  for (const auto& [name, value] : object.items()) {
    // Names are compared exactly, so "Type" lands here even though "type" is known. Only the
    // entry's own members are looked at; unknown members inside nested objects are not collected.
    if (!is_entry_member(name)) entry.extra_fields.insert_or_assign(name, value);
  }
  return entry;
}

Wrap read_portainer_document(const nlohmann::json& document) { return json::read_value<Wrap>(document); }

}  // namespace tidewharf::core::apps
