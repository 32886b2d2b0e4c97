#include "forward/socket_discovery.hpp"

#include "forward/remote_command.hpp"
#include "forward/status.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::forward {
namespace {

std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed = platform::trim_unicode_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string preference_text(ipc::RuntimePreference preference, PreferenceSpelling spelling) {
  const bool capital = spelling == PreferenceSpelling::Capitalized;
  switch (preference) {
    case ipc::RuntimePreference::Docker: return capital ? "Docker" : "docker";
    case ipc::RuntimePreference::Podman: return capital ? "Podman" : "podman";
    case ipc::RuntimePreference::Auto: break;
  }
  return capital ? "Auto" : "auto";
}

}  // namespace

std::string SessionShell::run_command(const std::string& command) {
  return run_remote_command_checked(*session_, command);
}

void socket_exists(RemoteShell& shell, const std::string& path) { shell.run_command("test -S " + shell_single_quote(path)); }

std::optional<std::string> run_command_trimmed(RemoteShell& shell, const std::string& command) {
  return non_blank(shell.run_command(command));
}

std::vector<std::string> remote_socket_candidates(ipc::RuntimePreference preference,
                                                  const std::optional<std::string>& runtime_dir,
                                                  const std::optional<std::string>& user_id) {
  std::optional<std::string> user_socket;
  if (auto dir = non_blank(runtime_dir)) {
    while (!dir->empty() && dir->back() == '/') dir->pop_back();
    user_socket = *dir + "/podman/podman.sock";
  } else if (auto id = non_blank(user_id)) {
    user_socket = "/run/user/" + *id + "/podman/podman.sock";
  }
  std::vector<std::string> out;
  if (preference != ipc::RuntimePreference::Podman) out.emplace_back(ipc::default_remote_socket_path);
  if (preference == ipc::RuntimePreference::Docker) return out;
  if (user_socket) out.push_back(*user_socket);
  out.emplace_back("/run/podman/podman.sock");
  return out;
}

std::string resolve_remote_socket(RemoteShell& shell, const ipc::RemoteClientConfig& config,
                                  PreferenceSpelling spelling) {
  if (config.socket_path_explicit) {
    const std::string path = platform::trim_unicode_space(config.socket_path);
    socket_exists(shell, path);
    return path;
  }
  std::optional<std::string> runtime_dir, user_id;
  if (config.runtime_preference != ipc::RuntimePreference::Docker) {
    runtime_dir = run_command_trimmed(shell, kRuntimeDirProbe);
    if (!runtime_dir) {
      try {
        user_id = run_command_trimmed(shell, kUserIdProbe);
      } catch (const SshSessionError&) {
        // Without the id the user's own Podman socket is simply not tried.
        user_id.reset();
      }
    }
  }
  for (const std::string& candidate : remote_socket_candidates(config.runtime_preference, runtime_dir, user_id)) {
    try {
      socket_exists(shell, candidate);
      return candidate;
    } catch (const SshSessionError&) {
      // Not there: the next candidate is tried.
    }
  }
  throw SshSessionError("failed to resolve remote socket for " + format_ssh_target(config) + " using " +
                        preference_text(config.runtime_preference, spelling));
}

}  // namespace tidewharf::forward
