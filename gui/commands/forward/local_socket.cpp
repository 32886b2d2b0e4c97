#include "gui/commands/forward/local_socket.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/host_resolver/tcp_address.hpp"
#include "gui/state/app_state.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::gui::commands::forward_commands {

namespace hr = core::host_resolver;

std::optional<std::string> select_local_socket_path(ipc::RuntimePreference preference,
                                                    const std::optional<std::string>& socket_path,
                                                    const std::optional<std::string>& runtime_dir,
                                                    const hr::SystemSockets& system) {
  const std::optional<std::string> explicit_path = hr::trimmed_non_empty(socket_path);
  if (preference != ipc::RuntimePreference::Podman && !explicit_path) return std::nullopt;
  const std::vector<std::string> candidates =
      hr::local_socket_candidates(preference, explicit_path, runtime_dir, system);
  if (candidates.empty()) return system.engine;
  if (explicit_path) return candidates.front();
  for (const std::string& candidate : candidates) {
    std::error_code ec;
    // A path whose information cannot be read counts as absent.
    (void)std::filesystem::symlink_status(candidate, ec);
    if (!ec) return candidate;
  }
  return candidates.front();
}

std::optional<std::string> runtime_dir_from_env() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (value == nullptr || !platform::valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> local_socket_of(const std::optional<ipc::LocalForwardData>& data) {
  const ipc::LocalForwardData given = data.value_or(ipc::LocalForwardData{});
  return select_local_socket_path(given.runtime_preference, given.socket_path, runtime_dir_from_env(),
                                  hr::SystemSockets{});
}

hr::DockerClient local_engine_client(const std::optional<std::string>& socket) {
  return hr::DockerClient::local(state::kLocalHostId, socket);
}

hr::DockerClient tcp_engine_client(const ipc::TcpForwardData& data) {
  return hr::DockerClient::tcp("TCP", hr::normalize_tcp_host_url(data.address));
}

hr::DockerClient wsl2_engine_client(std::uint16_t port) { return hr::DockerClient::wsl2(state::kLocalHostId, port); }

}  // namespace tidewharf::gui::commands::forward_commands
