#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc_types/host.hpp"
#include "platform/engine_socket.hpp"

namespace tidewharf::core::host_resolver {

// The sockets this machine's own engines listen on, whoever runs the
// program: the default engine's and the system Podman service's. The
// defaults are the real locations; a test names sockets in a folder of its
// own, so that what the machine has does not decide its answer.
struct SystemSockets {
  std::string engine = platform::default_engine_socket();
  std::string podman = "/run/podman/podman.sock";
};

// The text without white space at either end; none when absent or blank.
std::optional<std::string> trimmed_non_empty(const std::optional<std::string>& text);

// The Podman socket under the user's runtime folder: the folder without its
// trailing "/" characters, then "/podman/podman.sock"; none when the folder
// is absent or nothing is left of it.
std::optional<std::string> podman_runtime_dir_socket(const std::optional<std::string>& runtime_dir);

// The engine sockets worth trying, in order: a non-blank explicit path alone
// (trimmed); otherwise those of the preferred engine ("auto": the default
// engine socket first, then the Podman ones: the user's, then the system's).
std::vector<std::string> local_socket_candidates(ipc::RuntimePreference preference,
                                                 const std::optional<std::string>& explicit_path,
                                                 const std::optional<std::string>& runtime_dir,
                                                 const SystemSockets& system);

}  // namespace tidewharf::core::host_resolver
