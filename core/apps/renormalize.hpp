#pragma once

// Brings templates written by an older normaliser up to date at start-up,
// without the network: Portainer rows from their stored raw entry, the
// others by making their source's next sync download in full.

#include <cstddef>

#include <SQLiteCpp/Database.h>

#include "core/apps/portainer_normalizer.hpp"

namespace tidewharf::core::apps {

struct RenormalizeOutcome {
  std::size_t upgraded = 0;
  std::size_t deferred = 0;
  friend bool operator==(const RenormalizeOutcome&, const RenormalizeOutcome&) = default;
};

// One transaction: every rewrite or none. Throws db::DbError.
RenormalizeOutcome renormalize_stale_templates(SQLite::Database& db, const CatalogHosts& settings = {});

}  // namespace tidewharf::core::apps
