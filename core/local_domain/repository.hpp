#pragma once

// The only reader and writer of the table local_domains. Every operation
// runs synchronously on a connection the caller lends and throws
// LocalDomainError.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/local_domain/records.hpp"

namespace tidewharf::core::local_domain {

// Ordered by created_at, then rowid.
std::vector<LocalDomain> list_local_domains_ordered(SQLite::Database& db);
std::vector<LocalDomain> list_local_domains_for_container(SQLite::Database& db, const std::string& host_id,
                                                          const std::string& container_name);

// Applies the name and target rules, then stores a ready record with a
// fresh id and the current time; a taken name is DomainTaken.
LocalDomain insert_local_domain(SQLite::Database& db, const std::string& host_id, const std::string& container_name,
                                std::string_view subdomain, std::uint16_t container_port, std::string_view protocol);

// Succeeds whether or not a row matched.
void delete_local_domain_by_id(SQLite::Database& db, const std::string& id);

// The rows still in legacy_pending, by rowid.
std::vector<LegacyLocalDomainRow> list_legacy_local_domains(SQLite::Database& db);

// Ready with the service, or needs_reselection without one; a row no longer
// pending is left alone.
void finish_legacy_target_migration(SQLite::Database& db, const std::string& id,
                                    const std::optional<IdentifiedService>& service);

}  // namespace tidewharf::core::local_domain
