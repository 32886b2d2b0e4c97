#pragma once

// The image commands: the unary ones are planned calls (planned_call.hpp);
// pull, push and build are streamed with progress.

#include <optional>
#include <string>

#include "cli/grammar/cli.hpp"
#include "cli/commands/planned_call.hpp"
#include "ipc_types/image_build.hpp"
#include "ipc_types/image_transfer.hpp"

namespace tidewharf::cli::commands {

// None when all three are absent, the record when all three are given;
// other_error for any other combination.
std::optional<ipc::RegistryCredentialParams> check_registry_credentials(const std::optional<std::string>& username,
                                                                       const std::optional<std::string>& credential,
                                                                       const std::optional<std::string>& serveraddress);

// The stream requests, checked before anything is sent.
ipc::PullImageParams pull_params(const grammar::ImagePullCommand& command);
ipc::PushImageParams push_params(const grammar::ImagePushCommand& command);
ipc::BuildImageParams build_params(const grammar::ImageBuildCommand& command);

// Runs pull, push or build; false for the unary subcommands.
bool run_image_stream(const grammar::ImageCommands& command, const std::optional<std::string>& host);

}  // namespace tidewharf::cli::commands
