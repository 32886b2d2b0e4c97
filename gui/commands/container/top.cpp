/*
 * Fetches a container's process table from the engine and turns it into a JSON array in the
 * engine's row order. Columns are found by normalised title, since their order and selection
 * depend on the process lister; without titles the cells are read by position. A row lacking
 * something required is left out and does not fail the whole call. An engine error is reported as
 * a command error.
 */
#include "gui/commands/container/top.hpp"

#include <utility>

#include "core/engine/engine_call.hpp"
#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/state/engine_handles.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_TOP_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
using core::error::CommandError;

namespace {

// Turns " %cpu " into "%CPU". A blank title gives an empty key, which matches none of the names
// used here.
std::string top_title_key(std::string_view title) {
  const auto first = title.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = title.find_last_not_of(" \t\r\n\f\v");
  std::string out(title.substr(first, last - first + 1));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string join_cells(const std::vector<std::string>& row, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < row.size(); ++i) {
    if (i > from) out += ' ';
    out += row[i];
  }
  return out;
}

}  // namespace

std::optional<std::size_t> find_top_column(const std::vector<std::string>& titles,
                                           std::initializer_list<std::string_view> names) {
  // The leftmost matching title wins, whatever the order of names: titles UID, USER give 0 for
  // {"USER", "UID"}. The names must be upper case already, as only the titles are normalised.
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::string key = top_title_key(titles[i]);
    for (std::string_view name : names) {
      if (key == name) return i;
    }
  }
  return std::nullopt;
}

std::optional<TopProcess> parse_top_row(const std::vector<std::string>& titles, const std::vector<std::string>& row) {
  TopProcess p;
  if (titles.empty()) {
    if (row.size() < 4) return std::nullopt;
    // Four to ten cells are read as pid, user, time and then the command: "1", "root", "0:00",
    // "sleep", "300" gives the command "sleep 300".
    if (row.size() <= 10) {
      p.pid = row[0];
      p.user = row[1];
      p.time = row[2];
      p.command = join_cells(row, 3);
      return p;
    }
    // At least eleven cells are present here, so index 10 exists.
    p.user = row[0];
    p.pid = row[1];
    p.cpu = row[2];
    p.memory = row[3];
    p.vsz = row[4];
    p.rss = row[5];
    p.tty = row[6];
    p.stat = row[7];
    p.start = row[8];
    p.time = row[9];
    p.command = join_cells(row, 10);
    return p;
  }
  // An absent column, a row too short to reach it and an empty cell all count as no value. That
  // drops the row for user, pid and time, and leaves the other fields unset.
  auto usable = [&](std::initializer_list<std::string_view> names) -> std::optional<std::string> {
    const auto at = find_top_column(titles, names);
    if (!at || *at >= row.size() || row[*at].empty()) return std::nullopt;
    return row[*at];
  };
  auto user = usable({"USER", "UID"});
  auto pid = usable({"PID"});
  auto time = usable({"TIME"});
  if (!user || !pid || !time) return std::nullopt;
  // Looked up without usable() because the index is needed below. An empty command cell is
  // therefore accepted.
  const auto command_at = find_top_column(titles, {"COMMAND", "CMD"});
  if (!command_at || *command_at >= row.size()) return std::nullopt;
  p.user = std::move(*user);
  p.pid = std::move(*pid);
  p.time = std::move(*time);
  // Cells beyond the last title are taken as pieces of a command that was split at spaces. With
  // four titles, COMMAND last, a row of six cells joins cells 3 to 5.
  p.command = *command_at + 1 == titles.size() && row.size() > titles.size() ? join_cells(row, *command_at)
                                                                               : row[*command_at];
  p.cpu = usable({"%CPU", "CPU"});
  p.memory = usable({"%MEM", "MEM"});
  p.vsz = usable({"VSZ"});
  p.rss = usable({"RSS"});
  p.tty = usable({"TTY"});
  p.stat = usable({"STAT"});
  p.start = usable({"START", "STIME"});
  return p;
}

namespace {

std::vector<std::string> top_texts(const nlohmann::json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  // A cell that is not a string becomes an empty one instead of being skipped, so the cells after
  // it stay under their titles.
  for (const auto& v : list) out.push_back(v.is_string() ? v.get<std::string>() : std::string());
  return out;
}

}  // namespace

asio::awaitable<nlohmann::ordered_json> container_top(const state::AppState& state, const nlohmann::json& args) {
  auto container_id = required_arg<std::string>(args, "container_top", "containerId");
  core::engine::EngineClient client = co_await state::current_docker_with_context(state);
  std::optional<nlohmann::json> answer;
  std::optional<std::string> failed;
  try {
    auto target = core::engine::named_target("/containers", container_id).literal("/top");
    target.query("ps_args", "aux");
    core::engine::EngineRequest request{.method = "GET", .target = target.str()};
    answer = co_await core::engine::docker_json(client, std::move(request));
  } catch (const core::error::CoreApiError& e) {
    // Keeps the text and throws after the handler. Exceptions of other types pass through
    // unchanged.
    failed = std::string("Failed to get top processes: ") + e.what();
  }
  if (failed) throw CommandError::other(std::move(*failed));
  // Missing or null titles give an empty list, which selects the reading by position.
  const auto titles = top_texts(answer->is_object() ? answer->value("Titles", nlohmann::json()) : nlohmann::json());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  if (answer->is_object() && answer->contains("Processes") && (*answer)["Processes"].is_array()) {
    for (const auto& row : (*answer)["Processes"]) {
      if (auto p = parse_top_row(titles, top_texts(row))) out.push_back(json::to_ordered(*p));
    }
  }
  co_return out;
}

}  // namespace tidewharf::gui::commands
