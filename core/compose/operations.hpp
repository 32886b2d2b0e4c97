#pragma once

// The compose project operations: listing and removal through the engine's
// API only, the project actions and stack deployment through the docker
// command line on this machine, pointed at the host's engine.

#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/compose/arguments.hpp"
#include "core/compose/records.hpp"
#include "core/engine/client.hpp"

namespace tidewharf::core::compose {

// The compose command line of a host: its connection, the engine behind
// it, and the folders searched for "docker" after PATH.
struct ComposeCli {
  host_resolver::DockerClient client;
  host_resolver::RuntimeContext runtime;
  std::vector<std::filesystem::path> known_folders;
};

// Runs a prepared compose command: its standard output on exit 0, else
// CoreApiError Other with its standard error (a Podman failure's
// explanation in front when `podman`); Io when it cannot start.
boost::asio::awaitable<std::string> run_compose_command(platform::ChildCommand command, bool podman);

// Every compose project of the engine, sorted by name byte by byte. Throws
// CoreApiError (Docker) when the engine refuses the listing.
boost::asio::awaitable<std::vector<ComposeProjectSummary>> list_compose_projects(engine::EngineClient& engine);

// Runs the action: its standard output on exit 0, else CoreApiError Other
// with its standard error (a Podman failure's explanation in front); Io when
// it cannot start; Other when compose cannot run or "docker" is missing.
boost::asio::awaitable<std::string> run_compose_project_action(const ComposeCli& cli, ComposeAction action);

// Stops and removes the project's containers, removes its networks and,
// when every removal succeeded, its stack file (and the folder when empty).
// "Removed N containers"; a partial failure is an Other error with "Removed
// N containers, but some failed: ..." and keeps the stack file. A project
// name that is not one path component is refused before any request.
boost::asio::awaitable<std::string> compose_remove(engine::EngineClient& engine,
                                                   const std::filesystem::path& stacks,
                                                   ipc::ComposeRemoveParams params);

// Writes the stack's compose.yml under the stacks folder and brings it up;
// a failed run puts the previous file back, or removes the new file and
// its folder when there was none.
boost::asio::awaitable<ComposeDeployResult> deploy_compose_stack(const ComposeCli& cli,
                                                                 const std::filesystem::path& stacks,
                                                                 ipc::DeployComposeStackParams params);

}  // namespace tidewharf::core::compose
