/*
 * Plain value structs, most of which nest into CanonicalConfig, are paired below with json::record
 * tables that bind members to JSON keys. Reading and writing both follow the tables, so a member
 * without an entry there would be neither read nor written. The order of the entries is the
 * written order. An entry marked defaulted() may be missing from the input and then keeps the
 * struct's initial value, so the two have to be changed together.
 */
#pragma once

// The one form in which the catalogue describes how a template runs,
// whatever catalogue it came from, and the warnings about what could not be
// carried over. The compact written form (declaration order, every key,
// null for absent texts, labels sorted) is hashed, so it must never drift.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::apps {

// These values are written out even when the input left them unsaid, so changing one changes the
// written text, and with it the hash, of configs that rely on it.
inline constexpr std::string_view default_variable_type = "text";
inline constexpr std::string_view default_port_protocol = "tcp";
inline constexpr std::string_view default_compat_severity = "advisory";

// The flag is called is_default because the JSON key "default" is a reserved word in C++.
struct SelectOption {
  std::string label;
  std::string value;
  bool is_default = false;
  friend bool operator==(const SelectOption&, const SelectOption&) = default;
};

// Only the name is required. An absent text and a null one both read as an empty optional and are
// written as null, whereas an empty string stays an empty string.
struct VariableDecl {
  std::string name;
  std::optional<std::string> label;
  std::optional<std::string> description;
  std::optional<std::string> default_value;
  std::string type{default_variable_type};
  std::vector<SelectOption> select;
  friend bool operator==(const VariableDecl&, const VariableDecl&) = default;
};

// Only the target is required. The three optional texts are kept as given; nothing here checks
// them against each other.
struct VolumeBindingDecl {
  std::string target;
  std::optional<std::string> var;
  std::optional<std::string> default_bind_subpath;
  std::optional<std::string> default_bind_absolute;
  bool readonly = false;
  friend bool operator==(const VolumeBindingDecl&, const VolumeBindingDecl&) = default;
};

// Both ports are texts, so a JSON number such as 8080 is refused on reading instead of being
// converted.
struct PortBindingDecl {
  std::string host;
  std::string container;
  std::string protocol{default_port_protocol};
  std::optional<std::string> label;
  friend bool operator==(const PortBindingDecl&, const PortBindingDecl&) = default;
};

// The mode has no default, so an empty object is refused just as a missing network is.
struct NetworkSpec {
  std::string mode;
  friend bool operator==(const NetworkSpec&, const NetworkSpec&) = default;
};

// Kind and network must be present in the input; the other eight members may be missing. The
// labels sit in a sorted map, so their order in the input does not affect the written text, and a
// label given twice keeps its last value.
struct CanonicalConfig {
  std::string kind;
  std::optional<std::string> image;
  std::vector<std::string> categories;
  std::optional<std::string> restart_policy;
  std::vector<VariableDecl> env;
  std::vector<VolumeBindingDecl> volumes;
  std::vector<PortBindingDecl> ports;
  NetworkSpec network;
  std::map<std::string, std::string> labels;
  std::optional<std::string> command;
  friend bool operator==(const CanonicalConfig&, const CanonicalConfig&) = default;
};

// Field and message are required; a warning read without a severity becomes "advisory".
struct CompatWarning {
  std::string field;
  std::string message;
  std::string severity{default_compat_severity};
  std::optional<std::string> key;
  friend bool operator==(const CompatWarning&, const CompatWarning&) = default;
};

}  // namespace tidewharf::core::apps

namespace tidewharf::json {

// The defaulted mark covers only a missing key: an explicit null for "default" is still refused,
// as it is no boolean.
template <>
inline constexpr auto record<core::apps::SelectOption> = record_def<core::apps::SelectOption>(
    "SelectOption", field("label", &core::apps::SelectOption::label),
    field("value", &core::apps::SelectOption::value),
    field("default", &core::apps::SelectOption::is_default).defaulted());

// The key "default" holds a text here, while in a select option it holds a boolean. Label,
// description and default need no mark, because an optional may be missing anyway.
template <>
inline constexpr auto record<core::apps::VariableDecl> = record_def<core::apps::VariableDecl>(
    "VariableDecl", field("name", &core::apps::VariableDecl::name),
    field("label", &core::apps::VariableDecl::label),
    field("description", &core::apps::VariableDecl::description),
    field("default", &core::apps::VariableDecl::default_value),
    field("type", &core::apps::VariableDecl::type).defaulted(),
    field("select", &core::apps::VariableDecl::select).defaulted());

// The keys are in camel case while the members are not, so renaming a member leaves the stored
// form alone as long as the key text stays.
template <>
inline constexpr auto record<core::apps::VolumeBindingDecl> = record_def<core::apps::VolumeBindingDecl>(
    "VolumeBindingDecl", field("target", &core::apps::VolumeBindingDecl::target),
    field("var", &core::apps::VolumeBindingDecl::var),
    field("defaultBindSubpath", &core::apps::VolumeBindingDecl::default_bind_subpath),
    field("defaultBindAbsolute", &core::apps::VolumeBindingDecl::default_bind_absolute),
    field("readonly", &core::apps::VolumeBindingDecl::readonly).defaulted());

// The label stands last, after the protocol, and is written as null when absent.
template <>
inline constexpr auto record<core::apps::PortBindingDecl> = record_def<core::apps::PortBindingDecl>(
    "PortBindingDecl", field("host", &core::apps::PortBindingDecl::host),
    field("container", &core::apps::PortBindingDecl::container),
    field("protocol", &core::apps::PortBindingDecl::protocol).defaulted(),
    field("label", &core::apps::PortBindingDecl::label));

// Written as an object with one key, {"mode":"default"}, and not as a bare text.
template <>
inline constexpr auto record<core::apps::NetworkSpec> =
    record_def<core::apps::NetworkSpec>("NetworkSpec", field("mode", &core::apps::NetworkSpec::mode));

// The order of these entries is part of the stored form. Moving one changes the written bytes, and
// it also changes the meaning of the array form, where ten values are matched to the entries by
// position.
template <>
inline constexpr auto record<core::apps::CanonicalConfig> = record_def<core::apps::CanonicalConfig>(
    "CanonicalConfig", field("kind", &core::apps::CanonicalConfig::kind),
    field("image", &core::apps::CanonicalConfig::image),
    field("categories", &core::apps::CanonicalConfig::categories).defaulted(),
    field("restartPolicy", &core::apps::CanonicalConfig::restart_policy),
    field("env", &core::apps::CanonicalConfig::env).defaulted(),
    field("volumes", &core::apps::CanonicalConfig::volumes).defaulted(),
    field("ports", &core::apps::CanonicalConfig::ports).defaulted(),
    field("network", &core::apps::CanonicalConfig::network),
    field("labels", &core::apps::CanonicalConfig::labels).defaulted(),
    field("command", &core::apps::CanonicalConfig::command));

// The key is optional and is written as null for warnings made by new_compat_warning.
template <>
inline constexpr auto record<core::apps::CompatWarning> = record_def<core::apps::CompatWarning>(
    "CompatWarning", field("field", &core::apps::CompatWarning::field),
    field("message", &core::apps::CompatWarning::message),
    field("severity", &core::apps::CompatWarning::severity).defaulted(),
    field("key", &core::apps::CompatWarning::key));

// Compiled once, in canonical_config.cpp.
#define TIDEWHARF_CORE_APPS_CANONICAL_CONFIG_RECORDS(X) \
  X(core::apps::SelectOption)                           \
  X(core::apps::VariableDecl)                           \
  X(core::apps::VolumeBindingDecl)                      \
  X(core::apps::PortBindingDecl)                        \
  X(core::apps::NetworkSpec)                            \
  X(core::apps::CanonicalConfig)                        \
  X(core::apps::CompatWarning)
// The same list serves the extern declarations here and the instantiations in the source file, so
// a type added to it gets both.
TIDEWHARF_CORE_APPS_CANONICAL_CONFIG_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json

namespace tidewharf::core::apps {

// Readers of the stored texts: the whole text is one value (whitespace may
// follow it). They throw json::ReadError with the reader's message.
CanonicalConfig parse_canonical_config(std::string_view text);
// The text must be a JSON array; an empty one gives an empty list, and a second value after it is
// an error.
std::vector<VariableDecl> parse_variable_decls(std::string_view text);
// A null severity is refused; only a missing one takes the default.
std::vector<CompatWarning> parse_compat_warnings(std::string_view text);

// The compact written form, declaration order.
std::string write_canonical_config_json(const CanonicalConfig& config);
// An empty list is written as [].
std::string write_variable_decls_json(const std::vector<VariableDecl>& variables);
// The severity is written even when it is the default.
std::string write_compat_warnings_json(const std::vector<CompatWarning>& warnings);
// Appends the written form, for callers feeding a buffer of their own.
void append_canonical_config_json(std::string& out, const CanonicalConfig& config);

// Value trees, their objects keyed in byte order.
nlohmann::json canonical_config_to_value(const CanonicalConfig& config);
// The tree's keys are sorted, so "default" comes first here, while the written text begins with
// "name".
nlohmann::json variable_decl_to_value(const VariableDecl& variable);
// Stores the config's tree under `key`, replacing what was there.
void insert_config_member(nlohmann::json& object, const std::string& key, const CanonicalConfig& config);

// Makes a warning of the default severity without a key; a caller that needs either sets it on the
// result.
CompatWarning new_compat_warning(std::string field, std::string message);

}  // namespace tidewharf::core::apps
