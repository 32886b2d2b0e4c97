/*
 * Sends Docker Hub search, detail and tag requests to the daemon and prints the replies as compact
 * JSON or as short text. run_hub_subcommand picks the method by the subcommand's type, call_hub
 * sends it, and print_hub_reply either dumps the reply or hands it to one of the views. The views
 * read leniently: a missing or ill-typed member becomes a blank, a zero or a skipped line rather
 * than an error.
 */
#include "cli/commands/hub.hpp"

#include <iostream>

#include "cli/cli_error.hpp"
#include "cli/client.hpp"
#include "cli/output/cells.hpp"
#include "cli/output/print.hpp"
#include "cli/output/table.hpp"
#include "cli/rpc_rules.hpp"
#include "ipc_types/hub.hpp"

namespace tidewharf::cli::commands {
namespace {

namespace g = grammar;
using Json = nlohmann::json;

// A text member, or the empty text.
std::string text_or_empty(const Json& item, std::string_view key) {
  const Json* value = output::member(item, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// A non-negative integer member, if there is one.
std::optional<std::uint64_t> count_of(const Json& item, std::string_view key) {
  const Json* value = output::member(item, key);
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // A signed integer counts when it is not negative; -3, 1.5 and "7" all give none.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return std::nullopt;
}

std::string count_or_zero(const Json& item, std::string_view key) { return std::to_string(count_of(item, key).value_or(0)); }

// The header line, then one line per entry of "results".
template <class Line>
std::string results_view(const Json& reply, const std::string& header, Line line) {
  std::string out = header + "\n";
  const Json* results = output::member(reply, "results");
  // Without an array under "results" the table is just its header.
  if (!results || !results->is_array()) return out;
  for (const Json& entry : *results) out += line(entry) + "\n";
  return out;
}

// Confirmation is fixed at false and no host is passed, so these calls take neither from the
// command line.
template <class Params>
Json call_hub(const std::string& method, const Params& params) {
  return daemon_get_json_for_host("/v1/call/" + method, build_confirm_body(json::to_value(params), false),
                                  std::nullopt);
}

template <class Command>
void print_hub_reply(const Json& reply, const Command& command, std::string (*view)(const Json&)) {
  // --json wins when both flags are given, and with neither the output is JSON too.
  if (command.json || !command.pretty) {
    output::print_json_compact(reply);
    return;
  }
  std::cout << view(reply) << std::flush;
}

}  // namespace

std::pair<std::string, std::string> parse_hub_target(const std::string& target) {
  const auto slash = target.find('/');
  // Rejects a missing slash, an empty namespace and an empty name: `nginx`, `/nginx` and
  // `library/`.
  if (slash == std::string::npos || slash == 0 || slash + 1 == target.size()) {
    throw CliError::other("expected <namespace>/<name>, got " + target);
  }
  return {target.substr(0, slash), target.substr(slash + 1)};
}

std::string hub_search_view(const Json& reply) {
  // Columns are 40, 8 and 14 wide with one space between, and the row lambda has to use the same
  // widths. A longer cell is not cut: a 41-character name moves the rest of its row right by one.
  const std::string header =
      output::pad_cell("NAME", 40) + " " + output::pad_cell_right("STARS", 8) + " " + output::pad_cell_right("PULLS", 14);
  return results_view(reply, header, [](const Json& r) {
    return output::pad_cell(text_or_empty(r, "repoName"), 40) + " " +
           output::pad_cell_right(count_or_zero(r, "starCount"), 8) + " " +
           output::pad_cell_right(count_or_zero(r, "pullCount"), 14);
  });
}

std::string hub_tags_view(const Json& reply) {
  const std::string header = output::pad_cell("TAG", 24) + " " + output::pad_cell_right("SIZE", 14) + " UPDATED";
  return results_view(reply, header, [](const Json& t) {
    return output::pad_cell(text_or_empty(t, "name"), 24) + " " + output::pad_cell_right(count_or_zero(t, "fullSize"), 14) +
           " " + text_or_empty(t, "lastUpdated");
  });
}

std::string hub_detail_view(const Json& reply) {
  std::string out;
  // Unlike in the tables, a member that is absent or of the wrong type drops its whole line; an
  // empty text still prints its label.
  const auto text_line = [&](std::string_view label, std::string_view key) {
    const Json* value = output::member(reply, key);
    if (value && value->is_string()) out += std::string(label) + value->get<std::string>() + "\n";
  };
  const auto count_line = [&](std::string_view label, std::string_view key) {
    if (const auto count = count_of(reply, key)) out += std::string(label) + std::to_string(*count) + "\n";
  };
  text_line("Name:        ", "name");
  text_line("Namespace:   ", "namespace");
  count_line("Stars:       ", "starCount");
  count_line("Pulls:       ", "pullCount");
  text_line("Updated:     ", "lastUpdated");
  text_line("Description: ", "description");
  return out;
}

void run_hub_subcommand(const g::HubCommand& command) {
  std::visit(
      [](const auto& sub) {
        using T = std::decay_t<decltype(sub)>;
        if constexpr (std::is_same_v<T, g::HubCommand::Search>) {
          const Json reply = call_hub("hub_search", ipc::HubSearchParams{sub.query, sub.page, sub.page_size});
          print_hub_reply(reply, sub, &hub_search_view);
        } else if constexpr (std::is_same_v<T, g::HubCommand::Image>) {
          // The target is split before the call, so a malformed one throws with nothing sent.
          auto [ns, name] = parse_hub_target(sub.target);
          print_hub_reply(call_hub("hub_image_detail", ipc::HubImageDetailParams{ns, name}), sub, &hub_detail_view);
        } else {
          // Whatever is neither Search nor Image lands here, so a new subcommand needs its own
          // branch above.
          auto [ns, name] = parse_hub_target(sub.target);
          const Json reply = call_hub("hub_image_tags", ipc::HubTagsParams{ns, name, sub.page, sub.page_size});
          print_hub_reply(reply, sub, &hub_tags_view);
        }
      },
      command.value);
}

}  // namespace tidewharf::cli::commands
