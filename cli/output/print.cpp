/*
 * Chooses how a JSON result is shown and writes it to standard output. print_json gets its text
 * from json_output_text, which gives compact JSON or hands the value to print_plain_table; that
 * function recognises tables and views by the members present and falls back to indented JSON. The
 * checks run in a fixed order because some shapes overlap. print_line is the single place that
 * writes, and it turns a failed write or flush into an error.
 */
#include "cli/output/print.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

#include "cli/cli_error.hpp"
#include "cli/output/cells.hpp"
#include "cli/output/columns.hpp"
#include "cli/output/views.hpp"
#include "json/writer.hpp"

namespace tidewharf::cli::output {

namespace {

// Tests presence, not type: a member that is null still counts. With no keys, any object passes.
bool holds_keys(const nlohmann::json& item, const std::vector<std::string_view>& keys) {
  return item.is_object() &&
         std::all_of(keys.begin(), keys.end(), [&](std::string_view key) { return member(item, key) != nullptr; });
}

bool has(const nlohmann::json& object, std::string_view key) { return member(object, key) != nullptr; }

bool is_array_member(const nlohmann::json& object, std::string_view key) {
  const auto* v = member(object, key);
  return v != nullptr && v->is_array();
}

bool is_object_member(const nlohmann::json& object, std::string_view key) {
  const auto* v = member(object, key);
  return v != nullptr && v->is_object();
}

// Returns nothing when the object is no list or its first item fits no kind, so that the caller
// can go on to other shapes. Both an `items` array and a boolean `forbidden` are needed.
std::optional<std::string> k8s_list_text(const nlohmann::json& object) {
  const auto* items = member(object, "items");
  const auto* forbidden = member(object, "forbidden");
  if (items == nullptr || !items->is_array() || forbidden == nullptr || !forbidden->is_boolean()) return std::nullopt;
  // `forbidden` matters only for an empty list; a list with items is shown as a table either way.
  if (items->empty()) return std::string(forbidden->get<bool>() ? "(forbidden)" : "(empty)");
  for (const auto& kind : k8s_list_kinds()) {
    if (holds_keys((*items)[0], kind.required_keys)) return render_kind(kind, *items);
  }
  return std::nullopt;
}

}  // namespace

[[noreturn]] void throw_stdout_error(int err) {
  throw CliError::io("cannot write to standard output: " + std::generic_category().message(err));
}

// A result that did not reach standard output (a full disk, a closed
// descriptor) is a failure, not a success with nothing to show.
void print_line(std::string text) {
  text += '\n';
  // The flush is part of the check because stdout may be buffered: fwrite can succeed by filling
  // the buffer, and a full disk shows up only when it is flushed. After a failed write the flush
  // is skipped, which leaves errno as the write set it.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    throw_stdout_error(errno);
  }
}

std::string print_plain_table(const nlohmann::json& value) {
  if (value.is_array()) {
    // Has to come before the search, since all_of is true for no items and the first kind would
    // match.
    if (value.empty()) return "(empty)";
    std::optional<nlohmann::json> camel;  // made once, when a kind of engine rows asks
    for (const auto& kind : array_kinds()) {
      const auto all_hold = [&](const nlohmann::json& items) {
        return std::all_of(items.begin(), items.end(),
                           [&](const nlohmann::json& item) { return holds_keys(item, kind.required_keys); });
      };
      if (all_hold(value)) return render_kind(kind, value);
      if (!kind.engine_rows) continue;
      // Arrays that fit an earlier kind never pay for this copy.
      if (!camel) {
        camel.emplace(nlohmann::json::array());
        for (const auto& item : value) camel->push_back(with_camel_case_members(item));
      }
      // The copy is rendered, not the original, because the columns look up camelCase keys.
      if (all_hold(*camel)) return render_kind(kind, *camel);
    }
    return json::write_pretty(value);
  }
  if (value.is_object()) {
    if (auto text = k8s_list_text(value)) return *text;
    if (has(value, "address") && has(value, "latencyMs")) return print_ping_result(value);
    // A prune's result holds per-kind objects under the names disk usage
    // gives its lists: it is told apart first.
    if (has(value, "totalReclaimed") && is_object_member(value, "images")) return print_system_prune_table(value);
    // The engine's disk usage, under its own member names or camelCase ones.
    if (const auto usage = with_camel_case_members(value);
        has(usage, "images") && has(usage, "containers") && has(usage, "volumes") && has(usage, "buildCache")) {
      return print_system_df_table(usage);
    }
    // A value with a manifest is left for the preview check below, even if it has both arrays.
    if (is_array_member(value, "volumes") && is_array_member(value, "bindMounts") && !has(value, "manifest")) {
      return print_backup_targets(value);
    }
    if (const auto* manifest = member(value, "manifest");
        manifest != nullptr && manifest->is_object() && is_array_member(value, "bindMounts") &&
        has(value, "suggestedName")) {
      return print_backup_preview(value);
    }
    // All three keys must come from the same set of names, and the matching set goes on to the
    // view.
    for (const auto* keys : {&system_info_keys, &engine_system_info_keys}) {
      if (has(value, keys->server_version) && has(value, keys->containers) && has(value, keys->images)) {
        return print_system_info(value, *keys);
      }
    }
  }
  return json::write_pretty(value);
}

// With `pretty`, an empty array counts as an array of strings and gives the bare "NAMESPACE"
// header, where json_output_text gives "(empty)".
std::string format_json_output(const nlohmann::json& value, bool pretty) {
  if (!pretty) return json::write(value);
  if (value.is_array() &&
      std::all_of(value.begin(), value.end(), [](const nlohmann::json& v) { return v.is_string(); })) {
    std::vector<Row> rows;
    rows.reserve(value.size());
    for (const auto& name : value) rows.push_back({name.get<std::string>()});
    return render_table({"NAMESPACE"}, rows);
  }
  return print_plain_table(value);
}

std::string json_output_text(const nlohmann::json& value, bool pretty) {
  return pretty ? print_plain_table(value) : json::write(value);
}

void print_json(const nlohmann::json& value, bool pretty) { print_line(json_output_text(value, pretty)); }

void print_json_compact(const nlohmann::json& value) { print_line(json::write(value)); }

}  // namespace tidewharf::cli::output
