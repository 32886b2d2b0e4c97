/*
 * Keeps one table of built-in template sources and derives from it their environment settings,
 * their first rows in the database and their sync limits. Seeding looks up a marker for each
 * entry: an unmarked source is stored and then marked, a marked one can at most receive a missing
 * address. Addresses travel separately in DefaultSourceUrls, which the table reaches through
 * member pointers, so a new entry needs a field there too.
 */
#include "core/apps/default_sources.hpp"

#include <cstdlib>

#include "core/apps/store_columns.hpp"
#include "core/apps/template_store.hpp"
#include "core/db/sqlite_step.hpp"

namespace tidewharf::core::apps {

namespace {

struct DefaultSourceSeed {
  std::string_view id;
  std::string_view name;
  // Says which field of DefaultSourceUrls holds this source's address, so the loops below need no
  // branch per source.
  std::string DefaultSourceUrls::*url;
  // The environment variable the address comes from.
  const char* setting;
  std::string_view format;
  std::uint64_t max_total_bytes;
  std::uint64_t max_archive_bytes;
  bool enabled;
};

constexpr std::uint64_t mib = 1024 * 1024;

constexpr DefaultSourceSeed default_sources[] = {
    {casaos_appstore_id, "CasaOS App Store", &DefaultSourceUrls::casaos_appstore, "TIDEWHARF_CASAOS_APPSTORE_URL",
     "casaos", 300 * mib, 300 * mib, false},
    {portainer_community_id, "Portainer Community Templates", &DefaultSourceUrls::portainer_community,
     "TIDEWHARF_PORTAINER_TEMPLATES_URL", "portainer-v2", 52428800, 104857600, true},
};

// A seeded source still without an address takes the one configured now;
// as for any new address, what was recorded of the old one goes.
void fill_missing_default_url(SQLite::Database& db, const std::string& id, const std::string& url) {
  // Without an address to give, the update would clear the sync status and gain nothing.
  if (url.empty()) return;
  // The condition url='' protects an address already set, and a deleted source matches no row, so
  // it is not recreated.
  auto fill = prepare(db,
                      "UPDATE template_sources SET url=?, etag=NULL, last_modified=NULL, last_synced_at=NULL, "
                      "sync_error=NULL, updated_at=CURRENT_TIMESTAMP WHERE id=? AND url=''");
  fill.bind(1, url);
  fill.bind(2, id);
  db::sqlite_step([&] { fill.exec(); });
}

}  // namespace

DefaultSourceUrls default_source_urls_from_environment() {
  DefaultSourceUrls urls;
  for (const auto& seed : default_sources) {
    // An unset variable leaves the field empty; one set to nothing gives the same result.
    if (const char* value = std::getenv(seed.setting)) urls.*(seed.url) = value;
  }
  return urls;
}

std::optional<std::string_view> default_source_setting(std::string_view source_id) {
  for (const auto& seed : default_sources) {
    if (seed.id == source_id) return seed.setting;
  }
  return std::nullopt;
}

int seed_default_sources(SQLite::Database& db, const DefaultSourceUrls& urls) {
  int seeded = 0;
  for (const auto& seed : default_sources) {
    const std::string id(seed.id);
    // The marker lives in its own table, so it outlasts the removal of the source's row.
    auto seen = prepare(db, "SELECT COUNT(*) FROM seeded_default_sources WHERE id=?");
    seen.bind(1, id);
    const bool done = db::sqlite_step([&] {
      seen.executeStep();
      return seen.getColumn(0).getInt64() > 0;
    });
    if (done) {
      fill_missing_default_url(db, id, urls.*(seed.url));
      continue;
    }
    upsert_template_source(db, TemplateSource{.id = id,
                                              .name = std::string(seed.name),
                                              .kind = "external",
                                              .url = urls.*(seed.url),
                                              .format = std::string(seed.format),
                                              .enabled = seed.enabled});
    // Marking comes after storing: if storing throws, no marker exists and the next call tries
    // this source again.
    auto mark = prepare(db, "INSERT OR IGNORE INTO seeded_default_sources (id) VALUES (?)");
    mark.bind(1, id);
    db::sqlite_step([&] { mark.exec(); });
    ++seeded;
  }
  return seeded;
}

// An unknown id gets the defaults unchanged. For a built-in source the two limits on file count
// and single file size also stay at their defaults.
SourceSyncLimits sync_limits_for_source(std::string_view source_id) {
  SourceSyncLimits limits;
  for (const auto& seed : default_sources) {
    if (seed.id != source_id) continue;
    limits.max_total_bytes = seed.max_total_bytes;
    limits.max_archive_bytes = seed.max_archive_bytes;
  }
  return limits;
}

}  // namespace tidewharf::core::apps
