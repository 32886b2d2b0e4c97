#pragma once

// The labelled views of single-object results: engine information, disk
// usage, a system prune, the ping answer, backup targets and backup previews.

#include <string>

#include <nlohmann/json.hpp>

namespace tidewharf::cli::output {

// The member names of the system information: the desktop program's
// camelCase form, or the engine's own names, which the daemon passes on.
struct SystemInfoKeys {
  std::string_view server_version, containers, running, paused, stopped, images, operating_system, architecture,
      cpus, memory;
};
extern const SystemInfoKeys system_info_keys;
extern const SystemInfoKeys engine_system_info_keys;

std::string print_system_info(const nlohmann::json& info, const SystemInfoKeys& keys);
std::string print_system_df_table(const nlohmann::json& usage);
// The counts and space of a system prune, one row per kind and the total.
std::string print_system_prune_table(const nlohmann::json& result);
std::string print_ping_result(const nlohmann::json& ping);
std::string print_backup_targets(const nlohmann::json& targets);
std::string print_backup_preview(const nlohmann::json& preview);

}  // namespace tidewharf::cli::output
