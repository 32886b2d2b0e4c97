#pragma once

// The folder of one installed app and the commands that fill and run it.
// An app runs as a compose project from three files: base.yml (its compose
// document), tidewharf.override.yml (the override document) and .env. On a
// host reached over SSH they live under the host's apps data root and are
// written by shell commands; locally the docker program runs as a child.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/host_resolver/docker_client.hpp"
#include "core/host_resolver/runtime_records.hpp"
#include "platform/child_process.hpp"

namespace tidewharf::core::apps {

inline constexpr const char* kBaseFileName = "base.yml";
inline constexpr const char* kOverrideFileName = "tidewharf.override.yml";
inline constexpr const char* kEnvFileName = ".env";

// Throws CoreApiError InvalidParam: "compose project name cannot be empty",
// or "invalid compose project name " and the name quoted, unless the name
// is a lower-case letter or digit followed by lower-case letters, digits,
// "_" and "-".
void validate_compose_project_name(std::string_view name);

// Compose runs on Docker and Podman engines only (CoreApiError Other), then
// the name is validated.
void ensure_compose_cli_supported(const host_resolver::RuntimeContext& engine, std::string_view project);

// Whether one of the "/"-separated pieces is exactly "..".
bool has_parent_segment(std::string_view path);

// The root without trailing "/". Throws CoreApiError InvalidParam when
// nothing is left or a piece is "..".
std::string normalize_apps_data_root(std::string_view root);

// ROOT/.tidewharf/apps/PROJECT, the name validated first.
std::string remote_app_dir(std::string_view root, std::string_view project);

struct RemoteAppPaths {
  std::string dir;
  std::string base;
  std::string override_file;
  std::string env;
};
RemoteAppPaths remote_app_paths(std::string_view dir);

// NAME=VALUE lines in name order, nothing quoted. Throws CoreApiError
// InvalidParam naming the variable (never echoing its value) when a name
// or a value holds a control character.
std::string render_env_file(const std::map<std::string, std::string>& environment);

// A file write on the remote host: the command reads the content, in
// base64, from its standard input, so the content never shows in the
// process list and is not bounded by the command line's length.
struct RemoteFileWrite {
  std::string command;
  std::string input;
};
// Written to DEST.tmp-ID with mode 600, then moved over DEST. Throws
// CoreApiError InvalidParam "remote artifact write id is invalid" unless
// the id is made of ASCII letters, digits, "-" and "_".
RemoteFileWrite remote_write_file_command(std::string_view dest, std::string_view content, std::string_view write_id);

// The folder guard, then "cd DIR && docker compose --env-file .env -f
// base.yml -f tidewharf.override.yml -p PROJECT" and "down" or "up -d".
std::string remote_compose_command(bool down, std::string_view dir, std::string_view project);

struct LocalAppFiles {
  std::filesystem::path base;
  std::filesystem::path override_file;
  std::filesystem::path env;
};
// "docker compose --env-file ENV -f BASE -f OVERRIDE -p PROJECT up -d" (or
// "down") for the engine, with its DOCKER_HOST and compose environment.
platform::ChildCommand compose_up_args(const std::filesystem::path& docker, bool down,
                                       const host_resolver::DockerClient& client,
                                       const host_resolver::RuntimeContext& engine, std::string_view project,
                                       const LocalAppFiles& files);

}  // namespace tidewharf::core::apps
