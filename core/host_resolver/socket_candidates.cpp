/*
 * Works out which local engine sockets to try and in what order. It only builds strings: nothing
 * here checks that a socket exists or answers. Blank paths count as absent throughout.
 */
#include "core/host_resolver/socket_candidates.hpp"

namespace tidewharf::core::host_resolver {

std::optional<std::string> trimmed_non_empty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = ipc::trim_unicode(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// For example, "/run/user/1000//" gives "/run/user/1000/podman/podman.sock", while "/" is stripped
// to nothing and gives none.
std::optional<std::string> podman_runtime_dir_socket(const std::optional<std::string>& runtime_dir) {
  if (!runtime_dir) return std::nullopt;
  std::string_view dir = *runtime_dir;
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  if (dir.empty()) return std::nullopt;
  return std::string(dir) + "/podman/podman.sock";
}

std::vector<std::string> local_socket_candidates(ipc::RuntimePreference preference,
                                                 const std::optional<std::string>& explicit_path,
                                                 const std::optional<std::string>& runtime_dir,
                                                 const SystemSockets& system) {
  if (auto path = trimmed_non_empty(explicit_path)) return {std::move(*path)};
  std::vector<std::string> out;
  // Docker yields the engine socket alone, Podman the user's socket and then the system's, and
  // Auto all three. Whatever the preference, the list has at least one entry, and callers may take
  // its front.
  if (preference != ipc::RuntimePreference::Podman) out.push_back(system.engine);
  if (preference != ipc::RuntimePreference::Docker) {
    if (auto socket = podman_runtime_dir_socket(runtime_dir)) out.push_back(std::move(*socket));
    out.push_back(system.podman);
  }
  return out;
}

}  // namespace tidewharf::core::host_resolver
