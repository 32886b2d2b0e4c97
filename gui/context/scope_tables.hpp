#pragma once

// Scope entries shared by the manifests and the resolved scopes: the
// opener's default links and the file-system scope permissions' path
// patterns over the base-directory variables.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tidewharf::gui::context {

inline constexpr std::array<std::string_view, 4> kOpenerDefaultUrls = {"mailto:*", "tel:*", "http://*",
                                                                        "https://*"};

// {"path": pattern} and {"url": pattern}.
nlohmann::json path_entry(std::string pattern);
nlohmann::json url_entry(std::string pattern);
// The opener's default links as {"url"} entries, in order.
std::vector<nlohmann::json> opener_default_url_entries();

// The three scope permissions of a directory word: the directory and its
// entries, the directory alone, the directory and everything below it.
enum class ScopeReach { Plain, Index, Recursive };

// The patterns of "scope-<word>[-index|-recursive]". The word "app" joins
// the five application directories' lists, configuration first.
std::vector<std::string> scope_patterns(std::string_view word, ScopeReach reach);
// The same as {"path"} entries.
std::vector<nlohmann::json> scope_path_entries(std::string_view word, ScopeReach reach);

// The 24 directory words with a base-directory variable ("$" and the word
// in capitals), in byte order.
inline constexpr std::array<std::string_view, 24> kBaseDirectoryWords = {
    "appcache", "appconfig", "appdata", "applocaldata", "applog",   "audio",   "cache",    "config",
    "data",     "desktop",   "document", "download",    "exe",      "font",    "home",     "localdata",
    "log",      "picture",   "public",  "resource",     "runtime",  "temp",    "template", "video"};

}  // namespace tidewharf::gui::context
