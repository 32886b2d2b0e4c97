/*
 * Works out the data folder, database and log paths from the environment, reading it anew on each
 * call, and creates parent folders.
 */
#include "gui/lifecycle/paths.hpp"

#include <cstdlib>
#include <string_view>

#include "gui/shell/app_handle.hpp"

namespace tidewharf::gui::lifecycle {

std::filesystem::path app_data_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative or empty XDG_DATA_HOME counts as unset and falls through to HOME.
  if (xdg != nullptr && std::string_view(xdg).starts_with('/')) return std::filesystem::path(xdg) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') throw shell::ShellPathError("unknown path");
  return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
}

std::filesystem::path gui_database_path() {
  try {
    return app_data_folder() / "tidewharf.db";
  } catch (const shell::ShellPathError&) {
    throw shell::ShellPathError("resolve tidewharf.db path");
  }
}

void create_parent_dir(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty()) return;
  // True only when the folder was newly made, so the mode of an existing folder is left as it was.
  // Only the last folder is narrowed to 0700, not the ancestors made with it.
  if (std::filesystem::create_directories(parent)) {
    std::filesystem::permissions(parent, std::filesystem::perms::owner_all);
  }
}

std::filesystem::path gui_log_file(const std::filesystem::path& data_dir) {
  return data_dir / "logs" / "Tidewharf.log";
}

}  // namespace tidewharf::gui::lifecycle
