#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc_types/host.hpp"

namespace tidewharf::core::host_resolver {

inline constexpr std::string_view kSystemPodmanSocket = "/run/podman/podman.sock";

// The text without white space at either end; none when absent or blank.
std::optional<std::string> trimmed_non_empty(const std::optional<std::string>& text);

// The Podman socket under the user's runtime folder: the folder without its
// trailing "/" characters, then "/podman/podman.sock"; none when the folder
// is absent or nothing is left of it.
std::optional<std::string> podman_runtime_dir_socket(const std::optional<std::string>& runtime_dir);

// The engine sockets worth trying, in order: a non-blank explicit path alone
// (trimmed); otherwise those of the preferred engine ("auto": the default
// engine socket first, then the Podman ones).
std::vector<std::string> local_socket_candidates(ipc::RuntimePreference preference,
                                                 const std::optional<std::string>& explicit_path,
                                                 const std::optional<std::string>& runtime_dir);

}  // namespace tidewharf::core::host_resolver
