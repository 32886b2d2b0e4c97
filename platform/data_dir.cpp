#include "platform/data_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace tidewharf::platform {
namespace {

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

}  // namespace

std::filesystem::path resolve_data_dir() {
  if (const char* dir = non_empty_env("TIDEWHARF_APP_DATA_DIR")) {
    return dir;
  }
  std::filesystem::path base;
  if (const char* xdg = non_empty_env("XDG_DATA_HOME")) {
    base = xdg;
  } else if (const char* home = non_empty_env("HOME")) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "app.tidewharf";
}

void ensure_private_dir(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  if (::chmod(dir.c_str(), 0700) != 0) {
    throw std::filesystem::filesystem_error("cannot make folder owner-only", dir,
                                            std::error_code(errno, std::generic_category()));
  }
}

}  // namespace tidewharf::platform
