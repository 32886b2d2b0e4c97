#include "json/record_schema.hpp"

namespace tidewharf::json {

nlohmann::ordered_json SchemaGenerator::reference(std::string_view name,
                                                   const std::function<nlohmann::ordered_json()>& build) {
  const std::string key(name);
  if (!definitions_.contains(key) && !building_.contains(key)) {
    building_.insert(key);
    definitions_[key] = nullptr;  // keeps first-reference order
    definitions_[key] = build();
    building_.erase(key);
  }
  return {{"$ref", "#/definitions/" + key}};
}

nlohmann::ordered_json nullable(nlohmann::ordered_json inner) {
  if (inner.is_boolean()) return inner;
  if (inner.contains("$ref")) return {{"anyOf", nlohmann::ordered_json::array({inner, {{"type", "null"}}})}};
  if (inner.contains("type")) {
    auto& type = inner["type"];
    if (type.is_string()) {
      type = nlohmann::ordered_json::array({type, "null"});
    } else if (type.is_array()) {
      type.push_back("null");
    }
    return inner;
  }
  return {{"anyOf", nlohmann::ordered_json::array({inner, {{"type", "null"}}})}};
}

nlohmann::ordered_json root_document(std::string_view title, nlohmann::ordered_json schema,
                                     const SchemaGenerator& generator) {
  nlohmann::ordered_json doc = {{"$schema", schema_dialect}};
  if (schema.is_object() && !schema.contains("title")) doc["title"] = title;
  if (schema.is_object()) {
    for (auto& [k, v] : schema.items()) doc[k] = v;
  }
  if (!generator.definitions().empty()) doc["definitions"] = generator.definitions();
  return doc;
}

}  // namespace tidewharf::json
