#pragma once

// The Docker Hub browsing commands: search, repository detail and tags,
// asked through one HTTP client the process shares, at the API root the
// desktop state names. Answers use Docker Hub's own snake_case keys, every
// key written, null when absent.

#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands {

// The tree with every object key turned from camelCase into snake_case
// ("repoName" to "repo_name"); values and order stay.
nlohmann::ordered_json snake_case_keys(nlohmann::ordered_json value);

namespace hub_commands {
using Answer = boost::asio::awaitable<std::string>;
// {query, page?, pageSize?}
Answer search_hub_images(const CommandContext& ctx, Invocation& inv);
// {namespace, name}
Answer get_hub_image_detail(const CommandContext& ctx, Invocation& inv);
// {namespace, name, page?, pageSize?}
Answer get_hub_image_tags(const CommandContext& ctx, Invocation& inv);
}  // namespace hub_commands

}  // namespace tidewharf::gui::commands
