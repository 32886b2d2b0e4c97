/*
 * Converts the config, variable and warning records to JSON text or value trees and reads them
 * back from text. The work is done by the generic json functions, driven by the record tables in
 * the header. The code for those tables is instantiated here, once for the program.
 */
#include "core/apps/canonical_config.hpp"

#include "json/writer.hpp"

namespace tidewharf::json {
// The list names its types from core::apps on, so it has to be expanded inside the tidewharf
// namespace.
TIDEWHARF_CORE_APPS_CANONICAL_CONFIG_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}

namespace tidewharf::core::apps {

CanonicalConfig parse_canonical_config(std::string_view text) { return json::read_text<CanonicalConfig>(text); }

std::vector<VariableDecl> parse_variable_decls(std::string_view text) {
  return json::read_text<std::vector<VariableDecl>>(text);
}

std::vector<CompatWarning> parse_compat_warnings(std::string_view text) {
  return json::read_text<std::vector<CompatWarning>>(text);
}

void append_canonical_config_json(std::string& out, const CanonicalConfig& config) {
  json::write_to(out, json::to_ordered(config));
}

std::string write_canonical_config_json(const CanonicalConfig& config) { return json::to_text(config); }

std::string write_variable_decls_json(const std::vector<VariableDecl>& variables) {
  return json::to_text(variables);
}

std::string write_compat_warnings_json(const std::vector<CompatWarning>& warnings) {
  return json::to_text(warnings);
}

nlohmann::json canonical_config_to_value(const CanonicalConfig& config) { return json::to_value(config); }

nlohmann::json variable_decl_to_value(const VariableDecl& variable) { return json::to_value(variable); }

void insert_config_member(nlohmann::json& object, const std::string& key, const CanonicalConfig& config) {
  // A null value becomes an object here; a value of another kind makes nlohmann throw.
  object[key] = canonical_config_to_value(config);
}

CompatWarning new_compat_warning(std::string field, std::string message) {
  // The severity keeps its default and the key stays absent.
  return CompatWarning{.field = std::move(field), .message = std::move(message)};
}

}  // namespace tidewharf::core::apps
