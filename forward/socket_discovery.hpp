#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/apps/remote_output.hpp"
#include "forward/session.hpp"
#include "ipc_types/host.hpp"

namespace tidewharf::forward {

// What remote socket discovery needs of a session: one command at a time,
// the strict runner's output or its error (SshSessionError).
class RemoteShell {
 public:
  virtual ~RemoteShell() = default;
  virtual std::string run_command(const std::string& command) = 0;
};

// The shell of an open session (run_remote_command_checked).
class SessionShell final : public RemoteShell {
 public:
  explicit SessionShell(const SshSession& session) : session_(&session) {}
  std::string run_command(const std::string& command) override;

 private:
  const SshSession* session_;
};

inline constexpr const char* kRuntimeDirProbe = "printf '%s' \"$XDG_RUNTIME_DIR\"";
inline constexpr const char* kUserIdProbe = "id -u";

using core::apps::shell_single_quote;

// Runs "test -S " + the quoted path; throws the runner's error when the
// path is not an existing socket.
void socket_exists(RemoteShell& shell, const std::string& path);

// The command's output without Unicode white space at either end; none
// when nothing is left. The runner's error passes through.
std::optional<std::string> run_command_trimmed(RemoteShell& shell, const std::string& command);

// The sockets worth trying, by preference, completed with the user's
// Podman socket (from the runtime folder, else from the user id).
std::vector<std::string> remote_socket_candidates(ipc::RuntimePreference preference,
                                                  const std::optional<std::string>& runtime_dir,
                                                  const std::optional<std::string>& user_id);

// How the failure text writes the preference: the desktop program's
// "Auto", "Docker", "Podman" or the daemon's "auto", "docker", "podman".
enum class PreferenceSpelling { Capitalized, Lowercase };

// The engine socket of the host: a named socket is only tested; otherwise
// the candidates are tested in order and the first existing one wins.
// Throws SshSessionError: the named test's or the runtime folder probe's
// error unchanged, or "failed to resolve remote socket for TARGET using
// PREFERENCE".
std::string resolve_remote_socket(RemoteShell& shell, const ipc::RemoteClientConfig& config,
                                  PreferenceSpelling spelling = PreferenceSpelling::Capitalized);

}  // namespace tidewharf::forward
