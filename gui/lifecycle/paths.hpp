#pragma once

// Where the desktop program keeps its files: $XDG_DATA_HOME/app.tidewharf
// (default ~/.local/share/app.tidewharf). The database path takes no
// override of its own.

#include <filesystem>

namespace tidewharf::gui::lifecycle {

inline constexpr const char* kAppIdentifier = "app.tidewharf";

// Throws shell::ShellPathError when neither XDG_DATA_HOME (absolute) nor
// HOME names a folder.
std::filesystem::path app_data_folder();
// app_data_folder()/"tidewharf.db"; throws what it throws, with the text
// "resolve tidewharf.db path".
std::filesystem::path gui_database_path();
// Creates the parent folder of `path` (0700) and its missing ancestors; a
// path without a parent is accepted. Throws std::filesystem::filesystem_error.
void create_parent_dir(const std::filesystem::path& path);
// The log file: <data folder>/logs/Tidewharf.log.
std::filesystem::path gui_log_file(const std::filesystem::path& data_dir);

}  // namespace tidewharf::gui::lifecycle
