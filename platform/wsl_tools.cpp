/*
 * Reads the tools folder from the environment on each call, without checking that the folder
 * exists.
 */
#include "platform/wsl_tools.hpp"

#include <cstdlib>

namespace tidewharf::platform {

std::optional<std::filesystem::path> wsl_tools_dir() {
  const char* value = std::getenv("TIDEWHARF_WSL_TOOLS_DIR");
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace tidewharf::platform
