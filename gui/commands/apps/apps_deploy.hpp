#pragma once

// Installing an app from a source template, and deploying an installed app
// again in place: from its template's newest version (redeploy) or from
// exactly the version deployed before (retry). Each plans, stops at policy
// findings the user has not accepted, records the row "deploying", brings
// the project up and records the outcome.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/apps/apps_records.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/commands/invocation.hpp"
#include "ipc_types/apps.hpp"

namespace tidewharf::gui::commands {

// Throw CommandError.
boost::asio::awaitable<DeployOutcome> deploy_app_from_template(const CommandContext& ctx,
                                                               ipc::DeployFromTemplateInput input);
boost::asio::awaitable<DeployOutcome> redeploy_installed_app(const CommandContext& ctx, std::string app_id,
                                                             ipc::DeployConfigInput config, bool use_latest);
// Without a configuration the row's stored one is used.
boost::asio::awaitable<DeployOutcome> retry_failed_app(const CommandContext& ctx, std::string app_id,
                                                       std::optional<ipc::DeployConfigInput> config);

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::apps_wrappers {

using Answer = boost::asio::awaitable<std::string>;

Answer deploy_app_from_template(const CommandContext& ctx, Invocation& inv);
Answer redeploy_app(const CommandContext& ctx, Invocation& inv);
Answer retry_failed_app(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::apps_wrappers
