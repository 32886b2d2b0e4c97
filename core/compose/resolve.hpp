#pragma once

// Where a compose project lives, for the commands that are given only its
// name: the labels its containers agree on, else the stack this program
// deployed for it.

#include <filesystem>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/compose/operations.hpp"
#include "core/compose/records.hpp"
#include "ipc_types/compose.hpp"

namespace tidewharf::core::compose {

struct LabelOutcome {
  enum class Kind { Found, Ambiguous, NoContainers };
  Kind kind = Kind::NoContainers;
  ComposeProjectFiles files;  // of the first container when Found
};

// Found when every container carries the same working folder and config
// files labels (byte for byte, both absent counting as the same).
LabelOutcome compose_label_agreement(const std::vector<container::ContainerSummary>& containers);

// The working folder and config files completed: the request's values
// first, then agreeing labels, then the project's stack file. Throws
// CoreApiError InvalidParam for ambiguous labels, a name that is not one
// path component (only when the stack is needed) and a project without any
// config file; Other for a stack path that is not UTF-8.
ipc::ComposeGlobalOptions resolve_compose_project_files(ipc::ComposeGlobalOptions options, const LabelOutcome& labels,
                                                        const std::filesystem::path& stacks);

// The "docker compose ... pull [-- SERVICE]" command of a pull request,
// run in the project's working folder when one is known. Asks the engine
// for the project's containers only when the request lacks the working
// folder or the config files. Throws CoreApiError.
boost::asio::awaitable<platform::ChildCommand> compose_pull_command(const ComposeCli& cli, engine::EngineClient& engine,
                                                                    const std::filesystem::path& stacks,
                                                                    ipc::ComposePullParams params);

}  // namespace tidewharf::core::compose
