/*
 * Flattens a stored LocalDomain into the record for the front-end and expands the header's record
 * list once.
 */
#include "core/local_domain/records.hpp"

TIDEWHARF_CORE_LOCAL_DOMAIN_RECORDS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::local_domain {

LocalDomainRecord to_local_domain_record(const LocalDomain& d) {
  // Starts out as not ready, so LegacyPending and NeedsReselection both go out as
  // needsReselection.
  LocalDomainRecord r{d.id, d.host_id, d.container_name, d.domain, std::nullopt, std::nullopt, "needsReselection",
                      db::format_rfc3339_utc(d.created_at)};
  if (const auto* ready = std::get_if<Ready>(&d.target)) {
    r.containerPort = ready->container_port;
    r.protocol = "tcp";
    r.targetState = "ready";
  }
  return r;
}

}  // namespace tidewharf::core::local_domain
