#pragma once

// How a compose run is assembled before anything is started: the checks
// that refuse it, the stack folder of a project, the arguments in order and
// the environment, and the texts that explain known failures.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error/core_api_error.hpp"
#include "core/host_resolver/docker_client.hpp"
#include "core/host_resolver/runtime_records.hpp"
#include "ipc_types/compose.hpp"
#include "platform/child_process.hpp"

namespace tidewharf::core::compose {

// The lowest API version a Podman engine is spoken to with.
inline constexpr std::string_view kPodmanMinimumApiVersion = "1.44";

// Compose runs against Docker and Podman engines only. Throws CoreApiError
// Other naming the Apple engine, or the current runtime for any other kind.
void ensure_compose_supported(const host_resolver::RuntimeContext& context);

// The project's folder under the stacks folder. The name must be one plain
// path component: "/" and "\" both separate, empty and "." pieces after the
// first are dropped, and ".", "..", a root or a drive ("C:") is refused.
// Throws CoreApiError InvalidParam "compose project name must be a single
// path component".
std::filesystem::path compose_stack_dir_for_project(const std::filesystem::path& stacks, std::string_view name);

// The API version a Podman engine is pinned to: the advertised one
// (trimmed) when it is 1.44 or newer, else "1.44". An absent or unreadable
// version ("1.45.1" among them) gives "1.44".
std::string pinned_docker_api_version(const std::optional<std::string>& advertised);

// On a Podman engine: DOCKER_BUILDKIT "0", and DOCKER_API_VERSION pinned
// unless the command or our own environment already sets it. Nothing on
// other engines. Call after every other variable of the command is set.
void compose_cli_env(platform::ChildCommand& command, const host_resolver::RuntimeContext& context);

// "compose", "-p", the project, then "-f" for each non-blank comma-separated
// config file (trimmed), "--env-file", "--profile", "--progress" when given
// and "--dry-run" when true.
std::vector<std::string> compose_global_args(const ipc::ComposeGlobalOptions& options);

// One project command with its parameters.
struct ComposeAction {
  struct Up { ipc::ComposeUpParams params; };
  struct Restart { ipc::ComposeRestartParams params; };
  struct Stop { ipc::ComposeStopParams params; };
  struct Start { ipc::ComposeStartParams params; };
  std::variant<Up, Restart, Stop, Start> value;

  const ipc::ComposeGlobalOptions& options() const;
};

// The arguments that end with a service: `verb`, then "--" and the service
// when one is named, so a service name can never be read as an option.
void append_service_args(std::vector<std::string>& args, std::string_view verb,
                         const std::optional<std::string>& service);

// The global arguments followed by the action's: "up" and "-d" unless
// detach is false; "restart", "stop" or "start" and the service.
std::vector<std::string> compose_action_args(const ComposeAction& action);

// The command of a project action: the program, DOCKER_HOST for the
// connection, the engine's compose environment, the action's arguments, and
// the working folder when the options name one.
platform::ChildCommand compose_command_env(const std::filesystem::path& program,
                                           const host_resolver::DockerClient& client,
                                           const host_resolver::RuntimeContext& context, const ComposeAction& action);

// The command of a deployment: "compose", "-f", the file, "-p", the
// project, "up", "-d"; DOCKER_HOST, then the stack's variables (which may
// replace it), then the compose environment; run in the stack folder.
platform::ChildCommand compose_stack_up_command(const std::filesystem::path& program,
                                                const host_resolver::DockerClient& client,
                                                const ipc::DeployComposeStackParams& stack,
                                                const std::filesystem::path& compose_file,
                                                const host_resolver::RuntimeContext& context);

// The start of a pull's command: "docker" found through `known_folders`,
// DOCKER_HOST, the compose environment and the global arguments. Throws
// the not-found error of "docker".
platform::ChildCommand compose_base_command(const host_resolver::DockerClient& client,
                                            const host_resolver::RuntimeContext& context,
                                            const ipc::ComposeGlobalOptions& options,
                                            const std::vector<std::filesystem::path>& known_folders);

// The explanation of a known Podman failure in compose's error text.
std::optional<std::string_view> detect_compose_cli_warnings(std::string_view output);

// On Podman, a recognised failure's explanation, a blank line and the text
// (its trailing white space removed); otherwise the text unchanged.
std::string with_compose_failure_hint(std::string output, bool podman);

// Whether a failed docker run's error text says the docker command line has
// no compose command: without the plugin "docker compose -p NAME ..." is
// read as docker's own (unknown) -p flag, and newer command lines say
// "unknown command: docker compose" or "'compose' is not a docker command".
bool compose_plugin_missing(std::string_view error_output);

// What a compose call answers then (Other): "docker compose is not
// installed: ...".
error::CoreApiError compose_missing_error();

// The warning of a compose text that names Windows drive paths ("C:\",
// "d:/" at a line start or after a blank or a quote).
std::optional<std::string> windows_path_warning(std::string_view compose_text);

}  // namespace tidewharf::core::compose
