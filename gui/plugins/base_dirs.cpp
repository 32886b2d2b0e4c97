/*
 * Turns a base directory, given as an enumerator, into a path for this user, and finds the
 * enumerator for a number or a variable name. Most lookups try an absolute path from the
 * environment first and then a folder under the home; the user's media and document folders also
 * consult user-dirs.dirs in between. A few come from the shell's application handle instead. An
 * empty result means that no path could be worked out, and nothing here creates a folder or checks
 * that it exists.
 */
#include "gui/plugins/base_dirs.hpp"

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

namespace tidewharf::gui::plugins {
namespace {

using Path = std::filesystem::path;

// An XDG variable when it names an absolute folder; a relative one is
// ignored, as the XDG rules ask.
std::optional<Path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // Unset and empty count as the same.
  if (!value || !*value) return std::nullopt;
  Path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// HOME passes the same test, so a relative HOME counts as no home at all.
std::optional<Path> home_dir() { return absolute_env("HOME"); }

// $VAR, else $HOME/<fallback>.
std::optional<Path> xdg_dir(const char* variable, const char* fallback) {
  // A usable variable is enough by itself; the home is needed only for the fallback.
  if (auto p = absolute_env(variable)) return p;
  if (auto home = home_dir()) return *home / fallback;
  return std::nullopt;
}

// A named user folder ("MUSIC"): the XDG variable when set, else the line
// user-dirs.dirs has for it (XDG_MUSIC_DIR="$HOME/Music", or an absolute
// path), else the usual name under the home.
std::optional<Path> user_dir(std::string_view name, const char* fallback) {
  const std::string variable = "XDG_" + std::string(name) + "_DIR";
  if (auto p = absolute_env(variable.c_str())) return p;
  const auto home = home_dir();
  if (!home) return std::nullopt;
  const Path config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
  // If the file cannot be opened, the first getline fails and the usual name below is used.
  std::ifstream file(config / "user-dirs.dirs");
  std::string line;
  const std::string prefix = variable + "=\"";
  while (std::getline(file, line)) {
    // The entry must start in the first column and end in a quote, so indented lines and trailing
    // comments are skipped. The size test keeps the opening quote of a cut-off XDG_MUSIC_DIR="
    // from passing as the closing one.
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') continue;
    // For XDG_MUSIC_DIR="$HOME/Music" the line has 27 characters and the prefix 15, which leaves
    // the 11 of $HOME/Music.
    const std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // Joined as strings on purpose: the rest is "/Music", and the path operator / would let that
    // absolute part replace the home.
    if (value.rfind("$HOME", 0) == 0) return Path(home->string() + value.substr(5));
    // Any other value, such as a relative one, is passed over and the search goes on, so the first
    // usable line wins.
    if (!value.empty() && value[0] == '/') return Path(value);
  }
  return *home / fallback;
}

// The application's folder inside an XDG folder.
std::optional<Path> app_dir_in(std::optional<Path> parent) {
  if (!parent) return std::nullopt;
  return *parent / "app.tidewharf";
}

// Keep the size equal to the number of entries: a larger one would add entries with an empty name,
// which an empty lookup would match.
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
    case BaseDirectory::Audio: return user_dir("MUSIC", "Music");
    case BaseDirectory::Cache: return xdg_dir("XDG_CACHE_HOME", ".cache");
    case BaseDirectory::Config: return xdg_dir("XDG_CONFIG_HOME", ".config");
    case BaseDirectory::Data:
    case BaseDirectory::LocalData: return xdg_dir("XDG_DATA_HOME", ".local/share");
    case BaseDirectory::Document: return user_dir("DOCUMENTS", "Documents");
    case BaseDirectory::Download: return user_dir("DOWNLOAD", "Downloads");
    case BaseDirectory::Picture: return user_dir("PICTURES", "Pictures");
    case BaseDirectory::Public: return user_dir("PUBLICSHARE", "Public");
    case BaseDirectory::Video: return user_dir("VIDEOS", "Videos");
    case BaseDirectory::Resource: return app.resource_dir();
    // Temp has a value even without a home: a missing or relative TMPDIR gives /tmp.
    case BaseDirectory::Temp: return absolute_env("TMPDIR").value_or(Path("/tmp"));
    case BaseDirectory::AppConfig: return app_dir_in(xdg_dir("XDG_CONFIG_HOME", ".config"));
    case BaseDirectory::AppData:
    // The data folder comes from the shell, as does the parent of the logs, while AppConfig and
    // AppCache are built from the XDG folders.
    case BaseDirectory::AppLocalData: return app.app_data_dir();
    case BaseDirectory::AppCache: return app_dir_in(xdg_dir("XDG_CACHE_HOME", ".cache"));
    case BaseDirectory::AppLog: return app.app_data_dir() / "logs";
    case BaseDirectory::Desktop: return user_dir("DESKTOP", "Desktop");
    case BaseDirectory::Executable: return xdg_dir("XDG_BIN_HOME", ".local/bin");
    case BaseDirectory::Font: {
      auto data = xdg_dir("XDG_DATA_HOME", ".local/share");
      if (!data) return std::nullopt;
      return *data / "fonts";
    }
    case BaseDirectory::Home: return home_dir();
    // There is no fallback under the home, so without the variable the result is empty.
    case BaseDirectory::Runtime: return absolute_env("XDG_RUNTIME_DIR");
    case BaseDirectory::Template: return user_dir("TEMPLATES", "Templates");
  }
  // Reached only by a value that has no case above.
  return std::nullopt;
}

std::optional<BaseDirectory> base_directory_from_number(std::uint64_t number) {
  // Audio and Template must stay the lowest and highest enumerators. Comparing at 64 bits before
  // the cast keeps a huge number from being narrowed into the valid range.
  if (number < static_cast<std::uint64_t>(BaseDirectory::Audio) ||
      number > static_cast<std::uint64_t>(BaseDirectory::Template)) {
    return std::nullopt;
  }
  return static_cast<BaseDirectory>(number);
}

std::optional<BaseDirectory> base_directory_from_variable(std::string_view name) {
  for (const auto& [variable, dir] : kBaseDirectoryVariables) {
    // The match is exact and takes the bare name: "AUDIO" is found, "audio" and "$AUDIO" are not.
    if (variable == name) return dir;
  }
  return std::nullopt;
}

}  // namespace tidewharf::gui::plugins
