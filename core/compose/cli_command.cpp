/*
 * Finds a command-line program by walking folder lists in order and prepares how it is started.
 * The shorter find_cli_binary overloads fill in the missing lists from the environment and end in
 * the three-argument one, which looks only at the file system. An empty result is what
 * cli_not_found_error puts into words; a found path goes into a command, whose DOCKER_HOST is then
 * derived from the host's client.
 */
#include "core/compose/cli_command.hpp"
#include "platform/replace_all.hpp"

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tidewharf::core::compose {
namespace {

bool executable_file(const std::filesystem::path& path) {
  // With an error_code a missing path counts as false instead of throwing. The regular-file test
  // is needed because X_OK also succeeds on a folder that may be searched.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::filesystem::path> known_install_folders(const std::optional<std::filesystem::path>& home) {
  std::vector<std::filesystem::path> folders = {"/usr/local/bin", "/opt/homebrew/bin", "/opt/podman/bin"};
  if (home) folders.push_back(*home / ".docker" / "bin");
  return folders;
}

std::vector<std::filesystem::path> known_install_folders() {
  std::optional<std::filesystem::path> home;
  if (const char* value = std::getenv("HOME"); value && *value) home = value;
  return known_install_folders(home);
}

std::vector<std::filesystem::path> path_folders(std::string_view path_value) {
  std::vector<std::filesystem::path> folders;
  for (;;) {
    const auto colon = path_value.find(':');
    // Without a colon left, substr takes the whole rest, so the last entry is kept before the loop
    // ends: "/a::/b" gives "/a" and "/b".
    if (const auto folder = path_value.substr(0, colon); !folder.empty()) folders.emplace_back(folder);
    if (colon == std::string_view::npos) break;
    path_value.remove_prefix(colon + 1);
  }
  return folders;
}

std::vector<std::filesystem::path> environment_path_folders() {
  const char* search = std::getenv("PATH");
  return search ? path_folders(search) : std::vector<std::filesystem::path>{};
}

std::optional<std::filesystem::path> find_cli_binary(std::string_view name,
                                                     const std::vector<std::filesystem::path>& search_folders,
                                                     const std::vector<std::filesystem::path>& known_folders) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path path(name);
    if (executable_file(path)) return path;
    return std::nullopt;
  }
  // Pointers keep the braced list from copying both vectors; their order lets PATH win over the
  // install folders.
  for (const auto* folders : {&search_folders, &known_folders}) {
    for (const auto& folder : *folders) {
      auto candidate = folder / std::string(name);
      if (executable_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_cli_binary(std::string_view name,
                                                     const std::vector<std::filesystem::path>& known_folders) {
  return find_cli_binary(name, environment_path_folders(), known_folders);
}

std::optional<std::filesystem::path> find_cli_binary(std::string_view name) {
  return find_cli_binary(name, known_install_folders());
}

// The folders are spelled out in the text, so a change to known_install_folders has to be repeated
// here and in the test that compares the whole message.
error::CoreApiError cli_not_found_error(std::string_view name) {
  return error::CoreApiError::other(
      std::string(name) +
      " CLI not found on PATH or in known install locations (/usr/local/bin, /opt/homebrew/bin, "
      "/opt/podman/bin, ~/.docker/bin)");
}

platform::ChildCommand new_hidden_command(const std::filesystem::path& program) {
  return platform::ChildCommand{.program = program.string()};
}

std::optional<std::string> docker_host_value(const host_resolver::DockerClient& client) {
  using Kind = host_resolver::DockerClient::Kind;
  switch (client.kind()) {
    case Kind::Local: {
      const auto& path = *client.socket_path();
      if (!path) return std::nullopt;
      return "unix://" + *path;
    }
    case Kind::Remote:
    case Kind::Tcp: {
      std::string value = *client.url();
      value = platform::replace_all(platform::replace_all(value, "http://", "tcp://"), "https://", "tcp://");
      return value;
    }
    case Kind::Wsl2:
      break;
  }
  // Reached only by the break for Wsl2, as the other cases return inside the switch.
  return "tcp://127.0.0.1:" + std::to_string(*client.port());
}

void docker_host_env_value(platform::ChildCommand& command, const host_resolver::DockerClient& client) {
  if (auto value = docker_host_value(client)) command.env["DOCKER_HOST"] = *value;
}

}  // namespace tidewharf::core::compose
