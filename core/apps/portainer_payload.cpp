/*
 * Turns the text of a template list into new records for one source, in two passes. The first
 * reads the entries and pairs each with the JSON it came from; the second normalises each pair,
 * derives its external id from the title and adds a random UUID. A json::Error from the first pass
 * leaves as CatalogParseError, while the second pass runs outside that handler.
 */
#include "core/apps/portainer_payload.hpp"

#include "core/apps/catalog_parse_error.hpp"
#include "core/apps/content_hash.hpp"
#include "core/apps/slug.hpp"
#include "core/host_resolver/uuid.hpp"
#include "json/error.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::apps {

std::vector<PortainerPair> pair_portainer_entries_with_raw(std::vector<PortainerEntry> entries,
                                                           const nlohmann::json& payload) {
  const nlohmann::json* templates = nullptr;
  if (payload.is_object()) {
    if (const auto it = payload.find("templates"); it != payload.end() && it->is_array()) templates = &*it;
  }
  std::vector<PortainerPair> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Pairing goes by index alone, so the entries must be in the order of the array. An entry
    // beyond its end gets null.
    nlohmann::json raw = templates && i < templates->size() ? (*templates)[i] : nlohmann::json();
    out.emplace_back(std::move(entries[i]), std::move(raw));
  }
  return out;
}

NewSourceTemplate portainer_template_to_new(NormalizedTemplate normalized, std::string title,
                                            std::string external_id, const std::string& source_id) {
  NewSourceTemplate t;
  t.id = host_resolver::random_uuid_v4();
  t.source_id = source_id;
  t.external_id = std::move(external_id);
  t.kind = std::move(normalized.kind);
  t.name = std::move(title);
  // The hash is taken from the config, so it must come before the config is moved away below.
  // Title, note and id have no part in it.
  t.content_hash = compute_template_content_hash(normalized.config);
  t.tags = std::move(normalized.tags);
  t.config = std::move(normalized.config);
  t.variables = std::move(normalized.variables);
  t.compat_warnings = std::move(normalized.compat_warnings);
  t.icon_url = std::move(normalized.icon_url);
  t.category = std::move(normalized.category);
  t.note_text = std::move(normalized.note_text);
  t.raw = std::move(normalized.raw_json);
  return t;
}

std::vector<NewSourceTemplate> parse_portainer_payload(std::string_view payload, const std::string& source_id,
                                                       const CatalogHosts& settings) {
  nlohmann::json value;
  std::vector<PortainerPair> pairs;
  try {
    value = json::parse(payload);
    if (value.is_array()) {
      for (const auto& element : value) {
        // Elements such as 5 or "s" are dropped here without being handed to the entry reader.
        if (!element.is_object()) continue;
        try {
          pairs.emplace_back(read_portainer_entry(element), element);
        } catch (const json::Error&) {
          // A bare list keeps the templates it can read; the others are
          // left out without a word.
          continue;
        }
      }
    } else if (value.is_object() && value.contains("templates")) {
      // The reader gets the document as a whole, so its error on one element reaches the outer
      // handler and no entry is kept.
      pairs = pair_portainer_entries_with_raw(read_portainer_document(value).templates, value);
    } else {
      throw CatalogParseError("unexpected portainer payload shape");
    }
  } catch (const json::Error& e) {
    throw CatalogParseError(e.what());
  }

  // The counts live for one call and are shared by all its entries. Ids therefore depend on the
  // order of the list: "Foo", "Foo", "foo-2" give "foo", "foo-2", "foo-2-2".
  ExternalIdCounts counts;
  std::vector<NewSourceTemplate> out;
  out.reserve(pairs.size());
  for (auto& [entry, raw] : pairs) {
    // Copied, because the entry is moved into the normaliser while the title is still needed for
    // the record's name.
    std::string title = entry.title;
    std::string external_id = unique_external_id(slugify_external_id(title), counts);
    out.push_back(portainer_template_to_new(normalize_portainer_template(std::move(entry), std::move(raw), settings),
                                            std::move(title), std::move(external_id), source_id));
  }
  return out;
}

}  // namespace tidewharf::core::apps
