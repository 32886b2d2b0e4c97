#pragma once

// The front-end commands over the stored engine events of the current
// connection: paging through them, exporting a page, their statistics and
// clearing them. Each first settles the store's folder (the shell's data
// folder plus "events"). Failures throw CommandError or InvalidArgs.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/shell/app_handle.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::commands {

// {"options": LoadEventsOptions}: the EventPage.
boost::asio::awaitable<nlohmann::ordered_json> load_historical_events(const state::AppState& state,
                                                                      const shell::AppHandle& app,
                                                                      const nlohmann::json& args);
// {"path", "format": "csv" | "json", "options"}: writes the page to `path`
// through a temporary file beside it, renamed at the end, so a refused
// format or a failed write leaves an earlier file as it was (an earlier
// file keeps its permission bits, a link at `path` stays); null.
boost::asio::awaitable<nlohmann::ordered_json> export_events(const state::AppState& state, const shell::AppHandle& app,
                                                             const nlohmann::json& args);
// The EventFileInfo of the connection, cached until the next clear.
boost::asio::awaitable<nlohmann::ordered_json> get_event_storage_stats(const state::AppState& state,
                                                                       const shell::AppHandle& app);
// Removes the connection's files, pending lines and cached statistics; null.
boost::asio::awaitable<nlohmann::ordered_json> clear_event_storage(const state::AppState& state,
                                                                   const shell::AppHandle& app);

// The export's CSV text (header and one line per event) and JSON text.
std::string events_csv(const std::vector<services::EventMessage>& events);
std::string events_json(const std::vector<services::EventMessage>& events);

}  // namespace tidewharf::gui::commands
