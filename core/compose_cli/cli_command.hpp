#pragma once

// Running the docker command line for a host: finding the program, the
// command to start it with and the engine address it is given.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error/core_api_error.hpp"
#include "platform/child_process.hpp"

namespace tidewharf::core::compose_cli {

// The text without white space at both ends; none when absent or blank.
std::optional<std::string> trimmed_non_empty(const std::optional<std::string>& text);

// The full path of a command-line program: the program search path first,
// then the folders such programs are commonly installed in.
std::optional<std::filesystem::path> find_cli_binary(std::string_view name);

// The Other error of a program that find_cli_binary did not find.
error::CoreApiError cli_not_found_error(std::string_view name);

// A command for the program; child processes never get a console window of
// their own here, so nothing else is set.
platform::ChildCommand new_hidden_command(const std::filesystem::path& program);

// Where the host's engine listens, as the docker command line is told it.
struct LocalEngineAddress {
  std::optional<std::string> socket_path;  // none: the command line's own default
};
struct UrlEngineAddress {
  std::string url;  // "http://host:port" or "https://host:port" (TCP and remote hosts)
};
struct Wsl2EngineAddress {
  std::uint16_t port = 0;
};
using CliEngineAddress = std::variant<LocalEngineAddress, UrlEngineAddress, Wsl2EngineAddress>;

// The DOCKER_HOST value for the address; none for the local engine without
// a socket path.
std::optional<std::string> docker_host_value(const CliEngineAddress& address);

// Sets DOCKER_HOST on the command as docker_host_value gives it (nothing for
// the local default engine). Never fails.
void docker_host_env_value(platform::ChildCommand& command, const CliEngineAddress& address);

}  // namespace tidewharf::core::compose_cli
