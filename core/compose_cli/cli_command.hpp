#pragma once

// Running the docker command line for a host: finding the program, the
// command to start it with and the engine address it is given.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/core_api_error.hpp"
#include "core/host_resolver/docker_client.hpp"
#include "platform/child_process.hpp"

namespace tidewharf::core::compose_cli {

// The full path of a command-line program: the program search path first,
// then the folders such programs are commonly installed in.
std::optional<std::filesystem::path> find_cli_binary(std::string_view name);

// The Other error of a program that find_cli_binary did not find.
error::CoreApiError cli_not_found_error(std::string_view name);

// A command for the program; child processes never get a console window of
// their own here, so nothing else is set.
platform::ChildCommand new_hidden_command(const std::filesystem::path& program);

// The DOCKER_HOST value for a host's client: "unix://" and the socket path
// for a local engine with one, the URL with "http://" and "https://" turned
// into "tcp://" for TCP and remote hosts, "tcp://127.0.0.1:" and the port for
// the WSL2 engine; none for the local engine without a socket path.
std::optional<std::string> docker_host_value(const host_resolver::DockerClient& client);

// Sets DOCKER_HOST on the command as docker_host_value gives it (nothing for
// the local default engine). Never fails.
void docker_host_env_value(platform::ChildCommand& command, const host_resolver::DockerClient& client);

}  // namespace tidewharf::core::compose_cli
