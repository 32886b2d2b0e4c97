/*
 * Builds the JSON scope entries that the manifests and the resolved scopes share. A directory word
 * becomes a variable, then one or two patterns, then {"path"} objects; the variables stay
 * unexpanded in the text.
 */
#include "gui/context/scope_tables.hpp"

#include <cctype>

namespace tidewharf::gui::context {

namespace {

// Not byte order: the order the "app" lists join them in.
constexpr std::array<std::string_view, 5> kAppDirectoryWords = {"appconfig", "appdata", "applocaldata", "appcache",
                                                                 "applog"};

// "appdata" becomes "$APPDATA". The cast to unsigned char is needed because toupper is undefined
// for negative values.
std::string variable_of(std::string_view word) {
  std::string v = "$";
  for (char c : word) v.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return v;
}

void append_patterns(std::vector<std::string>& out, std::string_view word, ScopeReach reach) {
  std::string v = variable_of(word);
  out.push_back(v);
  if (reach == ScopeReach::Plain) out.push_back(v + "/*");
  if (reach == ScopeReach::Recursive) out.push_back(v + "/**");
}

}  // namespace

nlohmann::json path_entry(std::string pattern) {
  nlohmann::json entry = nlohmann::json::object();
  entry["path"] = std::move(pattern);
  return entry;
}

nlohmann::json url_entry(std::string pattern) {
  nlohmann::json entry = nlohmann::json::object();
  entry["url"] = std::move(pattern);
  return entry;
}

std::vector<nlohmann::json> opener_default_url_entries() {
  std::vector<nlohmann::json> links;
  for (std::string_view url : kOpenerDefaultUrls) links.push_back(url_entry(std::string(url)));
  return links;
}

std::vector<std::string> scope_patterns(std::string_view word, ScopeReach reach) {
  std::vector<std::string> out;
  // "app" has no variable itself; with Plain it gives ten patterns, two for each of five
  // directories.
  if (word == "app") {
    for (std::string_view w : kAppDirectoryWords) append_patterns(out, w, reach);
  } else {
    append_patterns(out, word, reach);
  }
  return out;
}

std::vector<nlohmann::json> scope_path_entries(std::string_view word, ScopeReach reach) {
  std::vector<nlohmann::json> entries;
  for (std::string& pattern : scope_patterns(word, reach)) entries.push_back(path_entry(std::move(pattern)));
  return entries;
}

}  // namespace tidewharf::gui::context
