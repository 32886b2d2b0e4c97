#pragma once

// The Portainer v2 template list of a source: a bare list (bad elements are
// left out) or a document with `templates` (any bad element fails it).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/apps/portainer_entry.hpp"
#include "core/apps/portainer_normalizer.hpp"
#include "core/apps/template_records.hpp"

namespace tidewharf::core::apps {

using PortainerPair = std::pair<PortainerEntry, nlohmann::json>;

// Each entry with a copy of the payload's `templates` element at its index
// (null when there is none).
std::vector<PortainerPair> pair_portainer_entries_with_raw(std::vector<PortainerEntry> entries,
                                                           const nlohmann::json& payload);

// Throws CatalogParseError.
std::vector<NewSourceTemplate> parse_portainer_payload(std::string_view payload, const std::string& source_id,
                                                       const CatalogHosts& settings = {});

// The store's template of one normalised entry.
NewSourceTemplate portainer_template_to_new(NormalizedTemplate normalized, std::string title,
                                            std::string external_id, const std::string& source_id);

}  // namespace tidewharf::core::apps
