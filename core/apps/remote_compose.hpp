#pragma once

// Compose on a host reached over SSH: the checks run before an app is
// deployed there, the version test of the local compose tool, and the one
// command line the remote compose operation sends.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidewharf::core::apps {

// The version of a usable (version 2 or later) compose tool, from the
// output of "docker compose version" (long or short form); none when the
// command failed or printed no such version.
std::optional<std::string> compose_v2_version(bool succeeded, std::string_view output);
std::optional<std::string> extract_compose_version(std::string_view output);

// Engine reachable, compose present, engine version readable, base64
// present, the apps folder created and writable; in this order. Throws the
// data root's CoreApiError.
std::vector<std::string> remote_preflight_commands(std::string_view apps_data_root);

// What the remote compose line needs of the host's engine: its API version
// and whether it builds without BuildKit (Podman).
struct RemoteComposeEngine {
  std::optional<std::string> api_version;
  bool classic_builder = false;
};

// The folder guard, "cd DIR" and the quoted "docker ARGS...", prefixed with
// DOCKER_HOST for the socket and, for a classic builder, DOCKER_BUILDKIT=0
// and a pinned DOCKER_API_VERSION the remote environment may override.
// Throws std::invalid_argument when the working directory is absent or blank.
std::string build_remote_compose_command(const RemoteComposeEngine& engine,
                                         const std::optional<std::string>& socket_path,
                                         const std::optional<std::string>& working_dir,
                                         const std::vector<std::string>& compose_args);

}  // namespace tidewharf::core::apps
