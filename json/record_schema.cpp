/*
 * Collects the definitions a schema refers to and brings the whole document into one fixed form.
 * While a schema is being built, SchemaGenerator::reference stores each definition under a unique
 * key and hands back a "$ref" to it. root_document must run after that, since it copies the
 * definitions gathered so far. It passes the schema and the definitions through finish_schema and
 * finish_member, which call each other down through the nested schemas.
 */
#include "json/record_schema.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace tidewharf::json {

using ojson = nlohmann::ordered_json;

ojson SchemaGenerator::reference(const void* identity, std::string_view name, const std::function<ojson()>& build) {
  auto known = names_.find(identity);
  if (known == names_.end()) {
    std::string chosen(name);
    // The first "Port" keeps its name; another identity asking for "Port" tries "Port2", then
    // "Port3", until one is free.
    for (int n = 2; taken_.contains(chosen); ++n) chosen = std::string(name) + std::to_string(n);
    taken_.insert(chosen);
    known = names_.emplace(identity, chosen).first;
  }
  // This reference stays valid through the nested calls build() makes, because a std::map does not
  // move its entries when others are added.
  const std::string& key = known->second;
  if (!definitions_.contains(key)) {
    definitions_[key] = false;  // holds the first-reference position while building
    // Built into a local first: nested references insert into definitions_ and can move its
    // storage, so the entry is looked up again afterwards.
    ojson built = build();
    definitions_[key] = std::move(built);
  }
  return {{"$ref", std::string(definitions_path) + key}};
}

ojson nullable(ojson inner) {
  // The schema false accepts nothing, so adding null leaves null alone.
  if (inner.is_boolean()) return inner.get<bool>() ? ojson(true) : ojson{{"type", "null"}};
  if (inner.is_object() && inner.contains("type")) {
    auto& type = inner["type"];
    if (type.is_string()) {
      if (type != "null") type = ojson::array({type, "null"});
    } else if (type.is_array()) {
      if (std::find(type.begin(), type.end(), "null") == type.end()) type.push_back("null");
    }
    return inner;
  }
  return {{"anyOf", ojson::array({std::move(inner), {{"type", "null"}}})}};
}

namespace {

// finish_schema emits keywords in this order, so moving an entry changes the text of the
// documents.
constexpr std::array<std::string_view, 42> keyword_order = {
    "$id",         "title",          "description", "default",          "deprecated",
    "readOnly",    "writeOnly",      "examples",    "type",             "format",
    "enum",        "const",          "allOf",       "anyOf",            "oneOf",
    "not",         "if",             "then",        "else",             "multipleOf",
    "maximum",     "exclusiveMaximum", "minimum",   "exclusiveMinimum", "maxLength",
    "minLength",   "pattern",        "items",       "additionalItems",  "maxItems",
    "minItems",    "uniqueItems",    "contains",    "maxProperties",    "minProperties",
    "required",    "properties",     "patternProperties", "additionalProperties", "propertyNames",
    "$ref",        "definitions"};

// The keys of these maps are names, not keywords: a property called "type" must not be moved to
// the keyword's place.
bool is_schema_map(std::string_view key) {
  return key == "properties" || key == "patternProperties" || key == "definitions";
}
bool is_schema_list(std::string_view key) { return key == "allOf" || key == "anyOf" || key == "oneOf"; }
bool is_schema(std::string_view key) {
  return key == "not" || key == "if" || key == "then" || key == "else" || key == "items" ||
         key == "additionalItems" || key == "additionalProperties" || key == "contains" || key == "propertyNames";
}

ojson finish_member(std::string_view key, const ojson& value, SchemaOrder order) {
  if (is_schema_map(key) && value.is_object()) {
    std::vector<std::string> names;
    for (const auto& [name, s] : value.items()) names.push_back(name);
    if (order == SchemaOrder::ByName) std::sort(names.begin(), names.end());
    ojson out = ojson::object();
    for (const auto& name : names) out[name] = finish_schema(value[name], order);
    return out;
  }
  if ((is_schema_list(key) || key == "items") && value.is_array()) {
    ojson out = ojson::array();
    for (const auto& s : value) out.push_back(finish_schema(s, order));
    return out;
  }
  if (is_schema(key)) return finish_schema(value, order);
  // Plain data such as "default" or "enum" is copied untouched, even if it holds an object that
  // resembles a schema.
  return value;
}

}  // namespace

ojson finish_schema(const ojson& schema, SchemaOrder order) {
  if (!schema.is_object()) return schema;
  ojson s = schema;
  if (s.contains("$ref") && s.size() > 1) {
    ojson ref = {{"$ref", s["$ref"]}};
    s.erase("$ref");
    // Entries already in "allOf" stay, and the reference goes after them.
    if (!s.contains("allOf") || !s["allOf"].is_array()) s["allOf"] = ojson::array();
    s["allOf"].push_back(std::move(ref));
  }
  ojson out = ojson::object();
  for (auto key : keyword_order) {
    const std::string k(key);
    if (s.contains(k)) out[k] = finish_member(key, s[k], order);
  }
  // Keywords outside the list are kept, after the known ones and in the order they came.
  for (const auto& [k, v] : s.items()) {
    if (!out.contains(k)) out[k] = finish_member(k, v, order);
  }
  return out;
}

ojson root_document(std::string_view title, ojson schema, const SchemaGenerator& generator, SchemaOrder order) {
  if (schema.is_object() && !schema.contains("title")) schema["title"] = title;
  ojson doc = {{"$schema", schema_dialect}};
  const ojson finished = finish_schema(schema, order);
  for (const auto& [k, v] : finished.items()) doc[k] = v;
  if (!generator.definitions().empty()) {
    doc["definitions"] = finish_member("definitions", generator.definitions(), order);
  }
  return doc;
}

}  // namespace tidewharf::json
