#pragma once

// `tidewharf hub`: Docker Hub searches, repository details and tag lists
// through the daemon. Compact JSON unless the family's own --pretty asks
// for the short view (and --json does not).

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "cli/grammar/families/hub.hpp"

namespace tidewharf::cli::commands {

// "<namespace>/<name>" cut at its first "/" (the name may hold more);
// other_error "expected <namespace>/<name>, got <target>" otherwise.
std::pair<std::string, std::string> parse_hub_target(const std::string& target);

// The views, every line ending in a line feed.
std::string hub_search_view(const nlohmann::json& reply);
std::string hub_tags_view(const nlohmann::json& reply);
std::string hub_detail_view(const nlohmann::json& reply);

void run_hub_subcommand(const grammar::HubCommand& command);

}  // namespace tidewharf::cli::commands
