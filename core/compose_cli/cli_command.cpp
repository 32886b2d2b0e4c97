/*
 * Locates a command-line program, prepares a command to run it and points that command at an
 * engine through DOCKER_HOST. The path from the lookup goes into new_hidden_command, and
 * docker_host_env_value then extends the command's environment. Nothing here starts a process or
 * keeps state between calls.
 */
#include "core/compose_cli/cli_command.hpp"

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tidewharf::core::compose_cli {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// `from` must not be empty, as an empty pattern is found at every position and the loop would not
// end. The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

bool executable_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> trimmed_non_empty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view view = *text;
  while (!view.empty() && blank(view.front())) view.remove_prefix(1);
  while (!view.empty() && blank(view.back())) view.remove_suffix(1);
  if (view.empty()) return std::nullopt;
  return std::string(view);
}

std::optional<std::filesystem::path> find_cli_binary(std::string_view name) {
  if (auto found = platform::find_program(name)) return found;
  std::vector<std::filesystem::path> folders = {"/usr/local/bin", "/opt/homebrew/bin", "/opt/podman/bin"};
  // An unset or empty HOME adds no folder; otherwise the path would be relative to the working
  // directory.
  if (const char* home = std::getenv("HOME"); home && *home) {
    folders.push_back(std::filesystem::path(home) / ".docker" / "bin");
  }
  for (const auto& folder : folders) {
    auto candidate = folder / std::string(name);
    if (executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// The folders in the text repeat the list in find_cli_binary, so change both together.
error::CoreApiError cli_not_found_error(std::string_view name) {
  return error::CoreApiError::other(
      std::string(name) +
      " CLI not found on PATH or in known install locations (/usr/local/bin, /opt/homebrew/bin, "
      "/opt/podman/bin, ~/.docker/bin)");
}

platform::ChildCommand new_hidden_command(const std::filesystem::path& program) {
  return platform::ChildCommand{.program = program.string()};
}

std::optional<std::string> docker_host_value(const CliEngineAddress& address) {
  if (const auto* local = std::get_if<LocalEngineAddress>(&address)) {
    if (!local->socket_path) return std::nullopt;
    return "unix://" + *local->socket_path;
  }
  if (const auto* url = std::get_if<UrlEngineAddress>(&address)) {
    std::string value = url->url;
    replace_all(value, "http://", "tcp://");
    replace_all(value, "https://", "tcp://");
    return value;
  }
  return "tcp://127.0.0.1:" + std::to_string(std::get<Wsl2EngineAddress>(address).port);
}

void docker_host_env_value(platform::ChildCommand& command, const CliEngineAddress& address) {
  // Without a value, a DOCKER_HOST already in the command's environment stays as it was.
  if (auto value = docker_host_value(address)) command.env["DOCKER_HOST"] = *value;
}

}  // namespace tidewharf::core::compose_cli
