#pragma once

// Running the docker command line for a host: finding the program, the
// command to start it with and the engine address it is given.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/core_api_error.hpp"
#include "core/host_resolver/docker_client.hpp"
#include "platform/child_process.hpp"

namespace tidewharf::core::compose {

// The folders command-line programs are commonly installed in, searched
// after PATH: "/usr/local/bin", "/opt/homebrew/bin", "/opt/podman/bin" and
// ".docker/bin" under the home folder (left out without a home folder).
std::vector<std::filesystem::path> known_install_folders(const std::optional<std::filesystem::path>& home);
// The same with the home folder of $HOME (none when unset or empty).
std::vector<std::filesystem::path> known_install_folders();

// The folders of a PATH value in order, split at ":", empty entries left out.
std::vector<std::filesystem::path> path_folders(std::string_view path_value);
// The folders of this process's PATH; none when PATH is unset.
std::vector<std::filesystem::path> environment_path_folders();

// The full path of a command-line program: the first executable file of that
// name in `search_folders` (PATH's folders), then in `known_folders`; the
// environment is not read. A name holding "/" is taken as a path from the
// current folder instead.
std::optional<std::filesystem::path> find_cli_binary(std::string_view name,
                                                     const std::vector<std::filesystem::path>& search_folders,
                                                     const std::vector<std::filesystem::path>& known_folders);
// The same with the folders of PATH.
std::optional<std::filesystem::path> find_cli_binary(std::string_view name,
                                                     const std::vector<std::filesystem::path>& known_folders);
// The same with known_install_folders().
std::optional<std::filesystem::path> find_cli_binary(std::string_view name);

// The Other error of a program that find_cli_binary did not find.
error::CoreApiError cli_not_found_error(std::string_view name);

// A command for the program. There are no console windows to hide here:
// the command is run (platform/child_process.hpp) in a process group of its
// own with standard input the null device.
platform::ChildCommand new_hidden_command(const std::filesystem::path& program);

// The DOCKER_HOST value for a host's client: "unix://" and the socket path
// for a local engine with one, the URL with "http://" and "https://" turned
// into "tcp://" for TCP and remote hosts, "tcp://127.0.0.1:" and the port for
// the WSL2 engine; none for the local engine without a socket path.
std::optional<std::string> docker_host_value(const host_resolver::DockerClient& client);

// Sets DOCKER_HOST on the command as docker_host_value gives it (nothing for
// the local default engine). Never fails.
void docker_host_env_value(platform::ChildCommand& command, const host_resolver::DockerClient& client);

}  // namespace tidewharf::core::compose
