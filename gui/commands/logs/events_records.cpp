/*
 * Builds the status variant of the event view by index, translates the front-end's filter into the
 * engine's query, and instantiates the json code for these records.
 */
#include "gui/commands/logs/events_records.hpp"

namespace tidewharf::gui::commands {

ConnectionStatus connection_connecting() { return {}; }
ConnectionStatus connection_reconnecting() {
  ConnectionStatus s;
  // Chosen by index because the first four alternatives are all std::monostate, so a type cannot
  // tell them apart; index 1 pairs with the second tag, "reconnecting".
  s.value.emplace<1>();
  return s;
}
ConnectionStatus connection_connected() {
  ConnectionStatus s;
  s.value.emplace<2>();
  return s;
}
ConnectionStatus connection_disconnected() {
  ConnectionStatus s;
  s.value.emplace<3>();
  return s;
}
ConnectionStatus connection_error(std::string message) {
  ConnectionStatus s;
  s.value.emplace<4>(ConnectionError{std::move(message)});
  return s;
}

core::engine::EventOptions engine_events_query(const std::optional<EventFilterOptions>& filter) {
  core::engine::EventOptions out;
  if (!filter) return out;
  auto add = [&out](const char* name, const std::optional<std::vector<std::string>>& list) {
    // An empty list is dropped like an absent one, so {"types":[]} gives a query without filters.
    if (list && !list->empty()) out.filters[name] = *list;
  };
  add("type", filter->types);
  add("event", filter->actions);
  add("container", filter->containers);
  add("image", filter->images);
  if (filter->since) out.since = std::to_string(*filter->since);
  if (filter->until) out.until = std::to_string(*filter->until);
  return out;
}

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

TIDEWHARF_GUI_COMMANDS_EVENTS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_GUI_COMMANDS_EVENTS_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
