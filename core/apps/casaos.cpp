#include "core/apps/casaos.hpp"

#include <set>

#include "core/apps/ascii_text.hpp"
#include "core/apps/note_text.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::apps {

namespace {

// A lookup of a missing key gives an invalid node, which throws when asked
// its type: these ask only defined nodes.
bool is_map(const YAML::Node& node) { return node.IsDefined() && node.IsMap(); }
bool is_sequence(const YAML::Node& node) { return node.IsDefined() && node.IsSequence(); }
bool is_scalar(const YAML::Node& node) { return node.IsDefined() && node.IsScalar(); }

enum class PlainScalar { String, Bool, Number, Null };

// What a scalar is in YAML's core schema; a quoted scalar is always a
// string.
PlainScalar scalar_kind(const YAML::Node& node) {
  if (node.Tag() == "!") return PlainScalar::String;
  const std::string& text = node.Scalar();
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return PlainScalar::Null;
  if (text == "true" || text == "True" || text == "TRUE" || text == "false" || text == "False" || text == "FALSE") {
    return PlainScalar::Bool;
  }
  double number = 0;
  if (YAML::convert<double>::decode(node, number)) return PlainScalar::Number;
  return PlainScalar::String;
}

bool is_string(const YAML::Node& node) { return is_scalar(node) && scalar_kind(node) == PlainScalar::String; }

std::optional<std::string> string_member(const YAML::Node& mapping, const char* key) {
  if (!is_map(mapping)) return std::nullopt;
  const YAML::Node value = mapping[key];
  if (!is_string(value)) return std::nullopt;
  return value.Scalar();
}

// The default a service's environment gives a name.
std::optional<std::string> environment_default(const YAML::Node& environment, const std::string& name) {
  std::optional<std::string> value;
  if (is_map(environment)) {
    const YAML::Node v = environment[name];
    if (is_scalar(v)) {
      switch (scalar_kind(v)) {
        case PlainScalar::String:
        case PlainScalar::Number: value = v.Scalar(); break;
        case PlainScalar::Bool: value = lower_ascii(v.Scalar()); break;
        case PlainScalar::Null: break;
      }
    }
  } else if (is_sequence(environment)) {
    for (const auto& item : environment) {
      if (!is_string(item)) continue;
      const std::string& text = item.Scalar();
      const auto eq = text.find('=');
      if (eq != std::string::npos && text.substr(0, eq) == name) {
        value = text.substr(eq + 1);
        break;
      }
    }
  }
  if (value && value->find('$') != std::string::npos) return std::nullopt;
  return value;
}

std::vector<VariableDecl> env_declarations(const YAML::Node& document) {
  std::vector<VariableDecl> out;
  std::set<std::string, std::less<>> seen;
  const YAML::Node services = document["services"];
  if (!is_map(services)) return out;
  for (const auto& service : services) {
    const YAML::Node& body = service.second;
    if (!is_map(body)) continue;
    const YAML::Node meta = body["x-casaos"];
    if (!is_map(meta)) continue;
    const YAML::Node envs = meta["envs"];
    if (!is_sequence(envs)) continue;
    for (const auto& item : envs) {
      const auto name = string_member(item, "container");
      if (!name || name->empty() || !seen.insert(*name).second) continue;
      VariableDecl decl{.name = *name};
      if (lower_ascii(*name).find("password") != std::string::npos) decl.type = "password";
      decl.description = localized_text(item, "description");
      decl.default_value = environment_default(body["environment"], *name);
      out.push_back(std::move(decl));
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> localized_text(const YAML::Node& mapping, const std::string& key) {
  if (!is_map(mapping)) return std::nullopt;
  const YAML::Node value = mapping[key];
  if (is_string(value)) return value.Scalar();
  if (!is_map(value)) return std::nullopt;
  if (auto english = string_member(value, "en_us")) return english;
  for (const auto& entry : value) {
    if (is_string(entry.second)) return entry.second.Scalar();
  }
  return std::nullopt;
}

ArchiveImportResult import_casaos_archive(const std::vector<RepoArchiveFile>& files, const std::string& source_id) {
  ArchiveImportResult result;
  std::set<std::string, std::less<>> seen;
  for (const auto& file : files) {
    const auto first = file.path.find('/');
    if (first == std::string::npos) continue;
    const auto second = file.path.find('/', first + 1);
    if (second == std::string::npos || file.path.find('/', second + 1) != std::string::npos) continue;
    const std::string file_name = lower_ascii(file.path.substr(second + 1));
    if (lower_ascii(file.path.substr(0, first)) != "apps" ||
        (file_name != "compose.yml" && file_name != "compose.yaml" && file_name != "docker-compose.yml" &&
         file_name != "docker-compose.yaml")) {
      continue;
    }
    const std::string app = file.path.substr(first + 1, second - first - 1);
    if (seen.contains(app) || !platform::valid_utf8(file.content)) {
      ++result.skipped;
      continue;
    }
    YAML::Node parsed;
    try {
      parsed = YAML::Load(file.content);
    } catch (const YAML::Exception&) {
      // Counted: an app whose compose file is not YAML cannot be offered.
      ++result.skipped;
      continue;
    }
    // Read through a const node: a lookup must never add a member.
    const YAML::Node& document = parsed;
    const YAML::Node meta = is_map(document) ? document["x-casaos"] : YAML::Node();

    std::vector<VariableDecl> variables = collect_compose_variables(file.content);
    for (auto& declared : env_declarations(document)) {
      auto existing = std::find_if(variables.begin(), variables.end(),
                                   [&](const VariableDecl& v) { return v.name == declared.name; });
      if (existing == variables.end()) {
        variables.push_back(std::move(declared));
        continue;
      }
      if (!existing->description) existing->description = std::move(declared.description);
      if (!existing->default_value) existing->default_value = std::move(declared.default_value);
    }

    const auto category = string_member(meta, "category");
    NewSourceTemplate t = stack_template(app, localized_text(meta, "title").value_or(app), file.content,
                                         category ? std::vector<std::string>{*category} : std::vector<std::string>{},
                                         std::move(variables), source_id);
    if (const auto description = localized_text(meta, "description")) t.description = sanitize_note_text(*description);
    t.icon_url = string_member(meta, "icon");
    t.category = category;
    if (is_map(meta) && is_sequence(meta["architectures"])) {
      for (const auto& arch : meta["architectures"]) {
        if (is_string(arch)) t.tags.push_back(arch.Scalar());
      }
    }
    seen.insert(app);
    result.templates.push_back(std::move(t));
  }
  return result;
}

}  // namespace tidewharf::core::apps
