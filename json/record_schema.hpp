#pragma once

// The schema hook of the record machinery. Every codec describes its JSON
// schema through schema(SchemaGenerator&); records and enumerations are put
// once under "definitions" and referred to by "$ref". root_schema<T>() makes
// the document of one record. The keyword order and the settings of the
// published documents are applied on top of this by the schema generator of
// the RPC catalogue.

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tidewharf::json {

inline constexpr std::string_view schema_dialect = "http://json-schema.org/draft-07/schema#";

class SchemaGenerator {
 public:
  // A reference to the named definition; builds it the first time.
  nlohmann::ordered_json reference(std::string_view name, const std::function<nlohmann::ordered_json()>& build);

  const nlohmann::ordered_json& definitions() const { return definitions_; }

 private:
  nlohmann::ordered_json definitions_ = nlohmann::ordered_json::object();
  std::set<std::string, std::less<>> building_;
};

// The schema of an optional value: "null" joins the inner schema's types; a
// reference becomes an anyOf of the reference and null.
nlohmann::ordered_json nullable(nlohmann::ordered_json inner);

// The root document of one record: "$schema", the record's own schema with
// its title, then "definitions" when any were added.
nlohmann::ordered_json root_document(std::string_view title, nlohmann::ordered_json schema,
                                     const SchemaGenerator& generator);

}  // namespace tidewharf::json
