/*
 * Models a template list as plain structs, each paired with a record table that ties JSON member
 * names to fields. The tables decide what may be missing: an optional field accepts an absent or
 * null member, a defaulted list may be absent but not null, and other fields are required. A
 * document is read through the table of Wrap, which sends each template through a codec that calls
 * read_portainer_entry. That detour is what fills extra_fields, since the entry's own table
 * cannot.
 */
#pragma once

// One template of a Portainer v2 template list, read strictly by kind.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::apps {

// One choice offered by a PortainerEnv's select list; text and value are both required.
struct PortainerSelect {
  std::string text;
  std::string value;
  // Stored under the JSON name "default", which is a keyword in C++. Empty means absent or null
  // and stays distinct from an explicit false; the string "true" is refused.
  std::optional<bool> is_default;
};

struct PortainerEnv {
  std::string name;
  std::optional<std::string> label;
  std::optional<std::string> description;
  // Also named "default" in JSON. It must be a string: a bare number such as 8080 fails the read.
  std::optional<std::string> default_value;
  std::optional<bool> preset;
  // An absent member gives an empty list, but an explicit null is an error.
  std::vector<PortainerSelect> select;
};

struct PortainerVolume {
  std::optional<std::string> bind;
  // The one required member; a volume that gives only bind fails the whole entry.
  std::string container;
  std::optional<bool> readonly;
};

struct PortainerLabel {
  std::string name;
  std::string value;
};

// Taken only as an object; a bare URL string in its place is refused.
struct PortainerRepo {
  std::string url;
  // Separate from the stackfile of the entry itself; neither is copied to the other on reading.
  std::optional<std::string> stackfile;
};

// Only title is required, and it may be empty: {"title":""} reads, while {} fails for the missing
// member.
struct PortainerEntry {
  // Holds 0 to 255. Values such as 300, -1 or 1.5 fail the read instead of being wrapped or
  // rounded.
  std::optional<std::uint8_t> type;
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> image;
  std::vector<std::string> categories;
  std::optional<std::string> logo;
  std::optional<std::string> note;
  std::optional<std::string> platform;
  std::optional<std::string> restart_policy;
  std::vector<PortainerEnv> env;
  std::vector<PortainerVolume> volumes;
  // Each element must be a string, so ["80",81] fails because of its second element.
  std::vector<std::string> ports;
  std::optional<std::string> network;
  std::vector<PortainerLabel> labels;
  // A single string; the list form ["a"] is refused.
  std::optional<std::string> command;
  std::optional<PortainerRepo> repository;
  std::optional<std::string> stackfile;
  // Every member the entry does not know, with its value, by name.
  std::map<std::string, nlohmann::json> extra_fields;
};

// The document form of a payload.
struct Wrap {
  // A string even when it looks like a number: "2" reads, 2 does not.
  std::optional<std::string> version;
  std::vector<PortainerEntry> templates;
};

}  // namespace tidewharf::core::apps

namespace tidewharf::json {

// The first argument is the type name and each field pairs a JSON name with a member. The JSON
// name may differ from the C++ one, as "default" and is_default do.
template <>
inline constexpr auto record<core::apps::PortainerSelect> = record_def<core::apps::PortainerSelect>(
    "PortainerSelect", field("text", &core::apps::PortainerSelect::text),
    field("value", &core::apps::PortainerSelect::value),
    field("default", &core::apps::PortainerSelect::is_default));

// Marking select as defaulted lets a variable without choices omit it; without the mark the member
// would be required, as it is a list and not an optional.
template <>
inline constexpr auto record<core::apps::PortainerEnv> = record_def<core::apps::PortainerEnv>(
    "PortainerEnv", field("name", &core::apps::PortainerEnv::name), field("label", &core::apps::PortainerEnv::label),
    field("description", &core::apps::PortainerEnv::description),
    field("default", &core::apps::PortainerEnv::default_value), field("preset", &core::apps::PortainerEnv::preset),
    field("select", &core::apps::PortainerEnv::select).defaulted());

template <>
inline constexpr auto record<core::apps::PortainerVolume> = record_def<core::apps::PortainerVolume>(
    "PortainerVolume", field("bind", &core::apps::PortainerVolume::bind),
    field("container", &core::apps::PortainerVolume::container),
    field("readonly", &core::apps::PortainerVolume::readonly));

template <>
inline constexpr auto record<core::apps::PortainerLabel> = record_def<core::apps::PortainerLabel>(
    "PortainerLabel", field("name", &core::apps::PortainerLabel::name),
    field("value", &core::apps::PortainerLabel::value));

template <>
inline constexpr auto record<core::apps::PortainerRepo> = record_def<core::apps::PortainerRepo>(
    "PortainerRepo", field("url", &core::apps::PortainerRepo::url),
    field("stackfile", &core::apps::PortainerRepo::stackfile));

// extra_fields is filled by read_portainer_entry from the members this
// table leaves over.
template <>
inline constexpr auto record<core::apps::PortainerEntry> = record_def<core::apps::PortainerEntry>(
    "PortainerEntry", field("type", &core::apps::PortainerEntry::type),
    field("title", &core::apps::PortainerEntry::title),
    field("description", &core::apps::PortainerEntry::description),
    field("image", &core::apps::PortainerEntry::image),
    field("categories", &core::apps::PortainerEntry::categories).defaulted(),
    field("logo", &core::apps::PortainerEntry::logo), field("note", &core::apps::PortainerEntry::note),
    field("platform", &core::apps::PortainerEntry::platform),
    field("restart_policy", &core::apps::PortainerEntry::restart_policy),
    field("env", &core::apps::PortainerEntry::env).defaulted(),
    field("volumes", &core::apps::PortainerEntry::volumes).defaulted(),
    field("ports", &core::apps::PortainerEntry::ports).defaulted(),
    field("network", &core::apps::PortainerEntry::network),
    field("labels", &core::apps::PortainerEntry::labels).defaulted(),
    field("command", &core::apps::PortainerEntry::command),
    field("repository", &core::apps::PortainerEntry::repository),
    field("stackfile", &core::apps::PortainerEntry::stackfile));

}  // namespace tidewharf::json

namespace tidewharf::core::apps {

// Reads one template object; throws json::ReadError naming the member at
// fault. Only the object form is taken.
PortainerEntry read_portainer_entry(const nlohmann::json& object);

// Reads the document form: `version` (string or null) and the required
// `templates`, every element an entry; any failure fails the whole read.
Wrap read_portainer_document(const nlohmann::json& document);

// The entries of a document, each read as read_portainer_entry reads one.
struct portainer_entry_object_codec {
  // Same wording as the error in read_portainer_entry, so a template of the wrong kind is
  // described alike on both paths.
  static std::string expected() { return "struct PortainerEntry"; }
  template <class S>
  static PortainerEntry read(S& s) {
    // The kind is checked on the reader before the value is taken. The element is then taken
    // whole, because finding the leftover members needs the complete object and not just the known
    // fields.
    if (s.kind() != json::Kind::Object) json::wrong_type(s, expected());
    return read_portainer_entry(s.take_value());
  }
  // Hands over to the entry's ordinary codec. The record table has no row for extra_fields, so do
  // not count on a written entry to carry them.
  static nlohmann::ordered_json write(const PortainerEntry& entry) {
    return json::codec<PortainerEntry>::write(entry);
  }
  // Describes the entry by its ordinary schema, which the special reading path does not change.
  static nlohmann::ordered_json schema(json::SchemaGenerator& g) { return json::codec<PortainerEntry>::schema(g); }
};

}  // namespace tidewharf::core::apps

namespace tidewharf::json {

// Stands after the codec because it names it. Without the codec the templates would be read by the
// plain record table and their extra_fields would stay empty. The templates field is not
// defaulted: an empty list is fine, a missing one is an error.
template <>
inline constexpr auto record<core::apps::Wrap> = record_def<core::apps::Wrap>(
    "Wrap", field("version", &core::apps::Wrap::version),
    field("templates", &core::apps::Wrap::templates)
        .with<vector_codec<core::apps::portainer_entry_object_codec>>());

// Compiled once, in portainer_entry.cpp.
#define TIDEWHARF_CORE_APPS_PORTAINER_ENTRY_RECORDS(X) \
  X(core::apps::PortainerSelect)                       \
  X(core::apps::PortainerEnv)                          \
  X(core::apps::PortainerVolume)                       \
  X(core::apps::PortainerLabel)                        \
  X(core::apps::PortainerRepo)                         \
  X(core::apps::PortainerEntry)                        \
  X(core::apps::Wrap)
TIDEWHARF_CORE_APPS_PORTAINER_ENTRY_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
