#pragma once

// The base directories the front-end names by variable ("$HOME", "$APPDATA")
// in scope patterns, and by number in the path and file-system commands'
// "baseDir" option. On this platform they are the XDG folders; the
// application's own folders ($APPDATA, $APPLOCALDATA) are the data folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "gui/shell/app_handle.hpp"

namespace tidewharf::gui::plugins {

// The front-end's numbering of base directories.
enum class BaseDirectory : std::uint16_t {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template,
};

// The directory, or none when this machine has no such folder (no $HOME,
// no runtime folder). Throws shell::ShellPathError when the shell cannot
// name the data or resource folder.
std::optional<std::filesystem::path> base_directory(BaseDirectory dir, const shell::AppHandle& app);

// The directory of a number the front-end sent; none for a number outside
// the list.
std::optional<BaseDirectory> base_directory_from_number(std::uint64_t number);

// The directory of a scope variable's name without its "$" ("HOME",
// "APPDATA"); none for a name outside the list.
std::optional<BaseDirectory> base_directory_from_variable(std::string_view name);

}  // namespace tidewharf::gui::plugins
