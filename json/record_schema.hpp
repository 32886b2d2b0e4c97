#pragma once

// The schema hook of the record machinery. Every codec describes its JSON
// schema (draft-07) through schema(SchemaGenerator&); records and
// enumerations are put once under "definitions" and referred to by "$ref".
// schema_document<T>() (record.hpp) makes the root document of one record:
// "$schema", the record's own keywords titled with its name, then the
// definitions in first-reference order. Every schema object of a finished
// document has its keywords in one fixed order, and no "$ref" keeps sibling
// keywords (they move it into "allOf"), so two builds give the same text.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tidewharf::json {

inline constexpr std::string_view schema_dialect = "http://json-schema.org/draft-07/schema#";
inline constexpr std::string_view definitions_path = "#/definitions/";

// Lives for one root document; nothing is shared between two documents.
class SchemaGenerator {
 public:
  // A reference to the definition of the record or enumeration `identity`
  // (any address unique to it); builds the definition the first time. A
  // second identity with a name already taken gets the name followed by
  // 2, 3, ... A record that refers back to itself ends as a reference to its
  // own entry instead of recursing.
  nlohmann::ordered_json reference(const void* identity, std::string_view name,
                                   const std::function<nlohmann::ordered_json()>& build);

  const nlohmann::ordered_json& definitions() const { return definitions_; }

 private:
  nlohmann::ordered_json definitions_ = nlohmann::ordered_json::object();
  std::map<const void*, std::string> names_;
  std::set<std::string, std::less<>> taken_;
};

// How a document lists the entries of its "properties" and "definitions"
// maps: as the builders inserted them (properties in field order,
// definitions in first-reference order), or in ascending byte order of their
// names. Both orders carry the same content.
enum class SchemaOrder { Insertion, ByName };

// The schema of an optional value: true stays true, false becomes "null",
// "null" joins a "type"; anything else becomes anyOf [inner, null].
nlohmann::ordered_json nullable(nlohmann::ordered_json inner);

// Puts the keywords of one schema object in the published order, moves a
// "$ref" that has siblings into "allOf", and does the same for every schema
// nested in it (nested schemas first).
nlohmann::ordered_json finish_schema(const nlohmann::ordered_json& schema,
                                     SchemaOrder order = SchemaOrder::Insertion);

// The root document: "$schema", the schema titled `title` unless it has a
// title, then "definitions" when any were added; finished throughout.
nlohmann::ordered_json root_document(std::string_view title, nlohmann::ordered_json schema,
                                     const SchemaGenerator& generator, SchemaOrder order = SchemaOrder::Insertion);

}  // namespace tidewharf::json
