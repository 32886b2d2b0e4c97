/*
 * Turns JSON replies into the text shown for them. The functions pick members out of the reply,
 * format them as cells and hand these to render_table, render_key_values or, for lists with a
 * table kind of their own, table_or_empty. Replies are read leniently: a missing list, or one of
 * the wrong type, becomes a zero row, "-" or "(empty)" instead of an error. The functions share no
 * changing state and can be called in any order.
 */
#include "cli/output/views.hpp"

#include "cli/output/cells.hpp"
#include "cli/output/columns.hpp"
#include "cli/output/table.hpp"

namespace tidewharf::cli::output {

namespace {

std::string count_text(const nlohmann::json& object, std::string_view key) {
  return std::to_string(integer_field(object, key));
}

// The kind's table, or "(empty)" for an empty, missing or non-array list.
std::string table_or_empty(const TableKind& kind, const nlohmann::json* items) {
  if (items == nullptr || !items->is_array() || items->empty()) return "(empty)";
  return render_kind(kind, *items);
}

// One line of the disk usage table: the printed label, the reply's list to count, and the member
// of its elements to add up.
struct UsageRow {
  std::string_view label;
  std::string_view list;
  std::string_view size_key;
};

}  // namespace

// The values are matched to the members of SystemInfoKeys by position. All are string views, so
// two swapped names would still compile and print under the wrong label.
const SystemInfoKeys system_info_keys{"serverVersion", "containers", "containersRunning", "containersPaused",
                                      "containersStopped", "images", "operatingSystem", "architecture",
                                      "nCPU", "memTotal"};
const SystemInfoKeys engine_system_info_keys{"ServerVersion", "Containers", "ContainersRunning",
                                             "ContainersPaused", "ContainersStopped", "Images",
                                             "OperatingSystem", "Architecture", "NCPU", "MemTotal"};

std::string print_system_info(const nlohmann::json& info, const SystemInfoKeys& keys) {
  return render_key_values({
      {"Server Version", string_field_cell(info, keys.server_version)},
      {"Containers", count_text(info, keys.containers)},
      {"Running Containers", count_text(info, keys.running)},
      {"Paused Containers", count_text(info, keys.paused)},
      {"Stopped Containers", count_text(info, keys.stopped)},
      {"Images", count_text(info, keys.images)},
      {"Operating System", string_field_cell(info, keys.operating_system)},
      {"Architecture", string_field_cell(info, keys.architecture)},
      {"CPUs", count_text(info, keys.cpus)},
      {"Memory", format_byte_size(integer_field(info, keys.memory))},
  });
}

std::string print_system_df_table(const nlohmann::json& usage) {
  // The size member differs by kind: containers are summed by sizeRootFs, the others by size.
  static constexpr UsageRow kRows[] = {
      {"Images", "images", "size"},
      {"Containers", "containers", "sizeRootFs"},
      {"Volumes", "volumes", "size"},
      {"Build Cache", "buildCache", "size"},
  };
  std::vector<Row> rows;
  rows.reserve(std::size(kRows));
  for (const auto& spec : kRows) {
    const auto* list = member(usage, spec.list);
    // A missing or non-array list keeps these zeros, so its row is still printed.
    std::size_t count = 0;
    std::int64_t total = 0;
    if (list != nullptr && list->is_array()) {
      count = list->size();
      // Elements go through with_camel_case_members before the lookup, which is why the size keys
      // above are in camelCase. Two images of sizes 100 and 250 give a count of 2 and a total of
      // 350.
      for (const auto& element : *list) total += integer_field(with_camel_case_members(element), spec.size_key);
    }
    rows.push_back({std::string(spec.label), std::to_string(count), format_byte_size(total)});
  }
  return render_table({"TYPE", "COUNT", "SIZE"}, rows);
}

std::string print_system_prune_table(const nlohmann::json& result) {
  static constexpr std::pair<std::string_view, std::string_view> kPruneRows[] = {
      {"Containers", "containers"}, {"Images", "images"}, {"Networks", "networks"},
      {"Volumes", "volumes"},       {"Build Cache", "buildCache"},
  };
  // Stands in for a category that is missing or not an object. It is static so that the reference
  // taken in the loop has a lasting object to bind to.
  static const nlohmann::json kNone = nlohmann::json::object();
  std::vector<Row> rows;
  rows.reserve(std::size(kPruneRows) + 1);
  std::int64_t removed = 0;
  for (const auto& [label, key] : kPruneRows) {
    const auto* found = member(result, key);
    const auto& category = found != nullptr && found->is_object() ? *found : kNone;
    const std::int64_t count = integer_field(category, "count");
    // The removed total is added up here, while the reclaimed total is read from the reply's
    // totalReclaimed, so the last row's space need not equal the sum of the rows above. Counts of
    // 2, 3, 0, 1 and 0 give 6.
    removed += count;
    rows.push_back({std::string(label), std::to_string(count), format_byte_size(integer_field(category, "spaceReclaimed"))});
  }
  rows.push_back({"Total", std::to_string(removed), format_byte_size(integer_field(result, "totalReclaimed"))});
  return render_table({"TYPE", "REMOVED", "RECLAIMED"}, rows);
}

std::string print_ping_result(const nlohmann::json& ping) {
  return render_table({"ADDRESS", "LATENCY"},
                      {{string_field_cell(ping, "address"), latency_cell(member(ping, "latencyMs"))}});
}

std::string print_backup_targets(const nlohmann::json& targets) {
  return "Volumes\n" + table_or_empty(backup_volume_table(), member(targets, "volumes")) + "\n\nBind Mounts\n" +
         table_or_empty(backup_target_bind_mount_table(), member(targets, "bindMounts"));
}

std::string print_backup_preview(const nlohmann::json& preview) {
  // A null value read in place of a missing manifest, so the lookups below need no check of their
  // own.
  static const nlohmann::json kNothing;
  const auto* manifest_member = member(preview, "manifest");
  const auto& manifest = manifest_member != nullptr ? *manifest_member : kNothing;

  // The dash stays when the list is missing, is not an array or holds no strings. Other elements
  // are skipped: ["data", 3, "logs"] prints as "data,logs".
  std::string volume_conflicts = "-";
  if (const auto* list = member(preview, "volumeConflicts"); list != nullptr && list->is_array()) {
    std::string joined;
    for (const auto& name : *list) {
      if (!name.is_string()) continue;
      if (!joined.empty()) joined += ",";
      joined += name.get<std::string>();
    }
    if (!joined.empty()) volume_conflicts = joined;
  }
  std::string port_conflicts = "-";
  if (const auto* list = member(preview, "portConflicts"); list != nullptr && list->is_array()) {
    std::string joined;
    for (const auto& port : *list) {
      // Ports follow the same pattern but keep whole numbers only, so [8080, "x", 443] prints as
      // "8080,443".
      if (!is_whole_number(port)) continue;
      if (!joined.empty()) joined += ",";
      joined += value_text(port);
    }
    if (!joined.empty()) port_conflicts = joined;
  }
  const auto archive = render_key_values({
      {"Container", string_field_cell(manifest, "containerName")},
      {"Image", string_field_cell(manifest, "image")},
      {"Suggested Name", string_field_cell(preview, "suggestedName")},
      {"Name Conflict", bool_field_cell(preview, "containerNameConflict")},
      {"Volume Conflicts", volume_conflicts},
      {"Port Conflicts", port_conflicts},
  });
  // The volumes come from the manifest inside the preview, but the bind mounts from the preview
  // itself, with a different table kind than print_backup_targets uses.
  return "Archive\n" + archive + "\n\nVolumes\n" + table_or_empty(backup_volume_table(), member(manifest, "volumes")) +
         "\n\nBind Mounts\n" + table_or_empty(archive_bind_mount_table(), member(preview, "bindMounts"));
}

}  // namespace tidewharf::cli::output
