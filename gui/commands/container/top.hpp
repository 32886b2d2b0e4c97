#pragma once

// The processes running in one container, one record per row of the
// engine's process table, whatever columns its process lister printed.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/state/app_state.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands {

// Every value is the table's cell text, unparsed.
struct TopProcess {
  std::string user;
  std::string pid;
  std::optional<std::string> cpu, memory, vsz, rss, tty, stat, start;
  std::string time;
  std::string command;
  friend bool operator==(const TopProcess&, const TopProcess&) = default;
};

// The index of the first title that, trimmed and in ASCII upper case, is
// one of `names`.
std::optional<std::size_t> find_top_column(const std::vector<std::string>& titles,
                                           std::initializer_list<std::string_view> names);
// One row as a process; none when a required cell is missing.
std::optional<TopProcess> parse_top_row(const std::vector<std::string>& titles, const std::vector<std::string>& row);

// {"containerId"}: GET /containers/{id}/top?ps_args=aux as an array of
// processes. Throws the state accessor's CommandError, or Other "Failed to
// get top processes: ..." when the engine refuses.
boost::asio::awaitable<nlohmann::ordered_json> container_top(const state::AppState& state, const nlohmann::json& args);

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

namespace gui_top = gui::commands;

template <>
inline constexpr auto record<gui_top::TopProcess> = record_def<gui_top::TopProcess>(
    "TopProcess", field("user", &gui_top::TopProcess::user), field("pid", &gui_top::TopProcess::pid),
    field("cpu", &gui_top::TopProcess::cpu).skip_if_empty(), field("memory", &gui_top::TopProcess::memory).skip_if_empty(),
    field("vsz", &gui_top::TopProcess::vsz).skip_if_empty(), field("rss", &gui_top::TopProcess::rss).skip_if_empty(),
    field("tty", &gui_top::TopProcess::tty).skip_if_empty(), field("stat", &gui_top::TopProcess::stat).skip_if_empty(),
    field("start", &gui_top::TopProcess::start).skip_if_empty(), field("time", &gui_top::TopProcess::time),
    field("command", &gui_top::TopProcess::command));

// Compiled once, in top.cpp.
#define TIDEWHARF_GUI_COMMANDS_TOP_RECORDS(X) X(gui_top::TopProcess)
TIDEWHARF_GUI_COMMANDS_TOP_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
