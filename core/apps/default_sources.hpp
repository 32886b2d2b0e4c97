#pragma once

// The template sources every user gets once, and the sync limits of each
// source.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

namespace tidewharf::core::apps {

struct SourceSyncLimits {
  std::uint64_t max_total_bytes = 52428800;
  std::uint64_t max_files = 5000;
  std::uint64_t max_file_bytes = 5242880;
  std::uint64_t max_archive_bytes = 104857600;
  friend bool operator==(const SourceSyncLimits&, const SourceSyncLimits&) = default;
};

// Where the two built-in catalogues lie: outside repositories, so the
// addresses come with the program's configuration.
struct DefaultSourceUrls {
  std::string casaos_appstore;
  std::string portainer_community;
};

// The addresses of TIDEWHARF_CASAOS_APPSTORE_URL and
// TIDEWHARF_PORTAINER_TEMPLATES_URL; empty where unset.
DefaultSourceUrls default_source_urls_from_environment();

// The setting that names a built-in source's address; none for any other id.
std::optional<std::string_view> default_source_setting(std::string_view source_id);

inline constexpr std::string_view casaos_appstore_id = "casaos-appstore";
inline constexpr std::string_view portainer_community_id = "portainer-community";

// Adds each built-in source once per database (a marker row remembers it,
// so a deleted default never comes back). A built-in source added earlier
// without an address (its setting was unset then) takes the address now
// given (its validators and sync status cleared, as for any new address);
// one the user deleted or gave an address stays as it is. Returns how many
// were added now. Throws db::DbError.
int seed_default_sources(SQLite::Database& db, const DefaultSourceUrls& urls);

// The defaults, with the built-in sources' own size limits.
SourceSyncLimits sync_limits_for_source(std::string_view source_id);

}  // namespace tidewharf::core::apps
