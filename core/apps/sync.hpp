#pragma once

// Synchronising one template source: download its catalogue (conditionally
// where the format allows), read it, and replace the source's templates in
// one transaction; or keep them and record why on the source row.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <boost/asio/awaitable.hpp>

#include "core/apps/apps_http_client.hpp"
#include "core/apps/catalog_hosts.hpp"
#include "core/apps/sync_error.hpp"
#include "core/apps/template_records.hpp"

namespace tidewharf::core::apps {

struct SyncOutcome {
  // False: the server said nothing changed.
  bool changed = false;
  std::uint64_t imported = 0;
  std::uint64_t skipped = 0;
  friend bool operator==(const SyncOutcome&, const SyncOutcome&) = default;
};

struct SyncDownloading {
  std::uint64_t received_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
  friend bool operator==(const SyncDownloading&, const SyncDownloading&) = default;
};
struct SyncResolving {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const SyncResolving&, const SyncResolving&) = default;
};
struct SyncImporting {
  friend bool operator==(const SyncImporting&, const SyncImporting&) = default;
};
using SyncEvent = std::variant<SyncDownloading, SyncResolving, SyncImporting>;

// Must only queue the event: it is called inside the sync, from any of its
// threads, one call at a time.
using SyncProgress = std::function<void(const SyncEvent&)>;

inline constexpr std::uint64_t kCatalogBodyLimit = 26214400;
inline constexpr std::uint64_t kStackFileLimit = 5242880;
inline constexpr std::size_t kStackFetchesInFlight = 12;

// Throws TemplateSyncError. The connection is used only by this task, on
// its threads; a cancelled await stops at the next network wait and records
// nothing. A built-in source without an address records which setting
// gives it one.
boost::asio::awaitable<SyncOutcome> sync_one_source(SyncProgress progress, SQLite::Database& db,
                                                    const AppsHttpClient& client, TemplateSource source,
                                                    CatalogHosts hosts = {});

// Throws db::DbError.
void mark_source_not_modified(SQLite::Database& db, const std::string& source_id);

struct StackCandidate {
  std::size_t position = 0;
  std::string url;
};
// The raw stack file address of a template's repository entry, when the
// policy accepts it. May block on a lookup.
std::optional<StackCandidate> stack_template_candidate(std::size_t position, const NewSourceTemplate& tmpl,
                                                       const CatalogHosts& hosts = {});

struct ResolvedStackFile {
  std::size_t position = 0;
  std::string compose;
};
// The stack files fetched, in the order their fetches finished; failed
// fetches are left out.
boost::asio::awaitable<std::vector<ResolvedStackFile>> resolve_stack_templates(std::vector<StackCandidate> candidates,
                                                                               const AppsHttpClient& client,
                                                                               SyncProgress progress);

}  // namespace tidewharf::core::apps
