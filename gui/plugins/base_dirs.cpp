#include "gui/plugins/base_dirs.hpp"

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

namespace tidewharf::gui::plugins {
namespace {

using Path = std::filesystem::path;

// An XDG variable when it names an absolute folder, as the specification of
// those variables asks; else none.
std::optional<Path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  Path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<Path> home_dir() { return absolute_env("HOME"); }

// $VAR, else $HOME/<fallback>.
std::optional<Path> xdg_dir(const char* variable, const char* fallback) {
  if (auto p = absolute_env(variable)) return p;
  if (auto home = home_dir()) return *home / fallback;
  return std::nullopt;
}

// The application's folder inside an XDG folder.
std::optional<Path> app_dir_in(std::optional<Path> parent) {
  if (!parent) return std::nullopt;
  return *parent / "app.tidewharf";
}

constexpr std::array<std::pair<std::string_view, BaseDirectory>, 23> kBaseDirectoryVariables{{
    {"AUDIO", BaseDirectory::Audio},
    {"CACHE", BaseDirectory::Cache},
    {"CONFIG", BaseDirectory::Config},
    {"DATA", BaseDirectory::Data},
    {"LOCALDATA", BaseDirectory::LocalData},
    {"DOCUMENT", BaseDirectory::Document},
    {"DOWNLOAD", BaseDirectory::Download},
    {"PICTURE", BaseDirectory::Picture},
    {"PUBLIC", BaseDirectory::Public},
    {"VIDEO", BaseDirectory::Video},
    {"RESOURCE", BaseDirectory::Resource},
    {"TEMP", BaseDirectory::Temp},
    {"APPCONFIG", BaseDirectory::AppConfig},
    {"APPDATA", BaseDirectory::AppData},
    {"APPLOCALDATA", BaseDirectory::AppLocalData},
    {"APPCACHE", BaseDirectory::AppCache},
    {"APPLOG", BaseDirectory::AppLog},
    {"DESKTOP", BaseDirectory::Desktop},
    {"EXE", BaseDirectory::Executable},
    {"FONT", BaseDirectory::Font},
    {"HOME", BaseDirectory::Home},
    {"RUNTIME", BaseDirectory::Runtime},
    {"TEMPLATE", BaseDirectory::Template},
}};

}  // namespace

std::optional<Path> base_directory(BaseDirectory dir, const shell::AppHandle& app) {
  switch (dir) {
    case BaseDirectory::Audio: return xdg_dir("XDG_MUSIC_DIR", "Music");
    case BaseDirectory::Cache: return xdg_dir("XDG_CACHE_HOME", ".cache");
    case BaseDirectory::Config: return xdg_dir("XDG_CONFIG_HOME", ".config");
    case BaseDirectory::Data:
    case BaseDirectory::LocalData: return xdg_dir("XDG_DATA_HOME", ".local/share");
    case BaseDirectory::Document: return xdg_dir("XDG_DOCUMENTS_DIR", "Documents");
    case BaseDirectory::Download: return xdg_dir("XDG_DOWNLOAD_DIR", "Downloads");
    case BaseDirectory::Picture: return xdg_dir("XDG_PICTURES_DIR", "Pictures");
    case BaseDirectory::Public: return xdg_dir("XDG_PUBLICSHARE_DIR", "Public");
    case BaseDirectory::Video: return xdg_dir("XDG_VIDEOS_DIR", "Videos");
    case BaseDirectory::Resource: return app.resource_dir();
    case BaseDirectory::Temp: return absolute_env("TMPDIR").value_or(Path("/tmp"));
    case BaseDirectory::AppConfig: return app_dir_in(xdg_dir("XDG_CONFIG_HOME", ".config"));
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData: return app.app_data_dir();
    case BaseDirectory::AppCache: return app_dir_in(xdg_dir("XDG_CACHE_HOME", ".cache"));
    case BaseDirectory::AppLog: return app.app_data_dir() / "logs";
    case BaseDirectory::Desktop: return xdg_dir("XDG_DESKTOP_DIR", "Desktop");
    case BaseDirectory::Executable: return xdg_dir("XDG_BIN_HOME", ".local/bin");
    case BaseDirectory::Font: {
      auto data = xdg_dir("XDG_DATA_HOME", ".local/share");
      if (!data) return std::nullopt;
      return *data / "fonts";
    }
    case BaseDirectory::Home: return home_dir();
    case BaseDirectory::Runtime: return absolute_env("XDG_RUNTIME_DIR");
    case BaseDirectory::Template: return xdg_dir("XDG_TEMPLATES_DIR", "Templates");
  }
  return std::nullopt;
}

std::optional<BaseDirectory> base_directory_from_number(std::uint64_t number) {
  if (number < static_cast<std::uint64_t>(BaseDirectory::Audio) ||
      number > static_cast<std::uint64_t>(BaseDirectory::Template)) {
    return std::nullopt;
  }
  return static_cast<BaseDirectory>(number);
}

std::optional<BaseDirectory> base_directory_from_variable(std::string_view name) {
  for (const auto& [variable, dir] : kBaseDirectoryVariables) {
    if (variable == name) return dir;
  }
  return std::nullopt;
}

}  // namespace tidewharf::gui::plugins
