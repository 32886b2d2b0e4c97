/*
 * Turns persist.json into the settings of the local engine and picks the socket path to use.
 * Reading goes from bytes through a UTF-8 check and a JSON parse to the record, and each failing
 * stage throws with its own prefix, while a missing or blank file gives the defaults. The socket
 * choice is a separate call that builds candidates from its arguments and the environment and
 * tests them on disk.
 */
#include "core/host_resolver/local_settings.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <fcntl.h>
#include <unistd.h>

#include "platform/utf8.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::host_resolver {
namespace {

// The whole file as UTF-8 text, or the reason it cannot be had.
std::optional<std::string> read_text_file(const std::filesystem::path& path, std::string& error) {
  // A directory opens read-only without error, so that case fails only at the first read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::error_code(errno, std::generic_category()).message();
    return std::nullopt;
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The message is built before the close, which may overwrite errno.
      error = std::error_code(errno, std::generic_category()).message();
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked on the whole text, since a character may be split between two buffers.
  if (platform::invalid_utf8_at(text)) {
    error = "stream did not contain valid UTF-8";
    return std::nullopt;
  }
  return text;
}

bool blank(std::string_view text) { return ipc::trim_unicode(text).empty(); }

bool exists(const std::string& path) {
  std::error_code ec;
  // Does not throw, and follows links, so a dangling link counts as missing.
  return std::filesystem::exists(std::filesystem::status(path, ec));
}

}  // namespace

PersistedLocalSettings read_local_connection_settings(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / "persist.json";
  if (!exists(path.string())) return {};
  std::string error;
  const auto text = read_text_file(path, error);
  if (!text) throw HostResolveError::other("read persist.json: " + error);
  if (blank(*text)) return {};
  nlohmann::json root;
  try {
    root = json::parse(*text);
  } catch (const json::Error& e) {
    throw HostResolveError::other(std::string("parse persist.json: ") + e.what());
  }
  // Stands in when the root is no object or has no "persist", and decodes to the defaults. A
  // "persist" of the wrong type still reaches the decoder and fails there.
  nlohmann::json settings = nlohmann::json::object();
  if (root.is_object()) {
    if (auto it = root.find("persist"); it != root.end()) settings = *it;
  }
  try {
    return json::read_value<PersistedLocalSettings>(settings);
  } catch (const json::Error& e) {
    throw HostResolveError::other(std::string("decode local settings: ") + e.what());
  }
}

std::optional<std::string> default_local_socket_path(ipc::RuntimePreference preference,
                                                     const std::optional<std::string>& explicit_path,
                                                     const SystemSockets& system) {
  const auto path = trimmed_non_empty(explicit_path);
  if (!path && preference != ipc::RuntimePreference::Podman) return std::nullopt;
  std::optional<std::string> runtime_dir;
  // A value that is not UTF-8 is treated as if the variable were unset.
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && !platform::invalid_utf8_at(dir)) runtime_dir = dir;
  const auto candidates = local_socket_candidates(preference, path, runtime_dir, system);
  for (const auto& candidate : candidates) {
    if (exists(candidate)) return candidate;
  }
  // The list is not empty here: it holds the explicit path alone, or for Podman at least the
  // system socket.
  return candidates.front();
}

std::string colima_default_socket_path(const std::filesystem::path& home) {
  return platform::utf8_lossy((home / ".colima/default/docker.sock").native());
}

std::string podman_machine_socket_path(const std::filesystem::path& home) {
  return platform::utf8_lossy((home / ".local/share/containers/podman/machine/podman.sock").native());
}

HostResolveError managed_engine_unavailable_error() {
  return HostResolveError::other("Managed engines (Colima, Podman) are only available on macOS");
}

}  // namespace tidewharf::core::host_resolver

namespace tidewharf::json {

TIDEWHARF_CORE_HOST_RESOLVER_LOCAL_SETTINGS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
