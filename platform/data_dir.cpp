/*
 * Works out the per-user data folder from the environment and, as a separate step, makes a given
 * folder owner-only. Resolving touches no disk, so a caller has to create the folder itself.
 */
#include "platform/data_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace tidewharf::platform {
namespace {

const char* absolute_env(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && value[0] == '/') ? value : nullptr;
}

}  // namespace

std::optional<std::filesystem::path> user_data_dir() {
  if (const char* xdg = absolute_env("XDG_DATA_HOME")) return std::filesystem::path(xdg) / "app.tidewharf";
  if (const char* home = absolute_env("HOME")) {
    return std::filesystem::path(home) / ".local" / "share" / "app.tidewharf";
  }
  return std::nullopt;
}

void ensure_private_dir(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  // Runs for an existing folder too, because create_directories leaves its mode alone. Parents
  // made on the way keep the modes the umask gave them.
  if (::chmod(dir.c_str(), 0700) != 0) {
    throw std::filesystem::filesystem_error("cannot make folder owner-only", dir,
                                            std::error_code(errno, std::generic_category()));
  }
}

}  // namespace tidewharf::platform
