#include "gui/context/resolved.hpp"

#include <array>
#include <string_view>

#include "gui/context/scope_tables.hpp"

namespace tidewharf::gui::context {

namespace {

// The data folder's files and folders that hold the database, the local
// servers' tokens and the notification secrets, as the file-system plug-in
// sees the data folder.
constexpr std::array<std::string_view, 9> kDataFolderSecrets = {
    "$APPDATA/tidewharf.db",
    "$APPDATA/tidewharf.db-wal",
    "$APPDATA/tidewharf.db-shm",
    "$APPDATA/daemon-ipc.json",
    "$APPDATA/ipc.json",
    // The atomic writer's temporary siblings (".<name>.<random>.part").
    "$APPDATA/.daemon-ipc.json.*.part",
    "$APPDATA/.ipc.json.*.part",
    "$APPDATA/secrets",
    "$APPDATA/secrets/**",
};

ResolvedScope scope_allowing(std::vector<nlohmann::json> allow) { return ResolvedScope{std::move(allow), {}}; }

}  // namespace

std::vector<std::string> fs_secret_denials() { return {kDataFolderSecrets.begin(), kDataFolderSecrets.end()}; }

std::map<std::uint64_t, ResolvedScope> build_command_scopes() {
  std::map<std::uint64_t, ResolvedScope> scopes;
  for (std::uint64_t id = 1; id <= 6; ++id) {
    nlohmann::json entry = id == 1 ? path_entry("$APPDATA/events") : url_entry("*");
    scopes.insert_or_assign(id, scope_allowing({std::move(entry)}));
  }
  return scopes;
}

std::map<std::string, ResolvedScope> build_global_scopes() {
  std::map<std::string, ResolvedScope> scopes;
  ResolvedScope fs = scope_allowing(scope_path_entries("home", ScopeReach::Recursive));
  for (std::string& pattern : fs_secret_denials()) fs.deny.push_back(path_entry(std::move(pattern)));
  scopes.insert_or_assign("fs", std::move(fs));

  scopes.insert_or_assign("opener", scope_allowing(opener_default_url_entries()));
  return scopes;
}

}  // namespace tidewharf::gui::context
