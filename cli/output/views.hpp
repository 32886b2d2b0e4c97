#pragma once

// The labelled views of single-object results: engine information, disk
// usage, the ping answer, backup targets and backup previews.

#include <string>

#include <nlohmann/json.hpp>

namespace tidewharf::cli::output {

std::string print_system_info(const nlohmann::json& info);
std::string print_system_df_table(const nlohmann::json& usage);
std::string print_ping_result(const nlohmann::json& ping);
std::string print_backup_targets(const nlohmann::json& targets);
std::string print_backup_preview(const nlohmann::json& preview);

}  // namespace tidewharf::cli::output
