/*
 * Turns a template and the user's choices into compose text and the variables that fill it.
 * Volumes are handled first, in template order: each gets a variable name and a host path, and the
 * map from target to variable is then used to write the text of a container template. A stack
 * template brings its own text. Either text finally passes through summarize_compose, which parses
 * it, refuses references to other files and collects services and volumes. Failures come back as
 * messages, and the first one ends the work.
 */
#include "core/apps/deploy_inputs.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/apps/app_files.hpp"
#include "core/apps/compose_documents.hpp"
#include "core/apps/policy.hpp"
#include "core/apps/portainer_normalizer.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::core::apps {

namespace {

// A name given by the template wins. Otherwise "/var/lib/my-app.d" loses its leading slash and
// becomes APP_BIND_VAR_LIB_MY_APP_D. A trailing slash is kept as an underscore, so "/srv/data/"
// gives APP_BIND_SRV_DATA_.
std::string bind_variable_name(const VolumeBindingDecl& volume) {
  if (volume.var) return *volume.var;
  // For a target of slashes alone the search finds nothing; the minimum then yields an empty name,
  // where substr with npos would throw.
  std::string name = volume.target.substr(std::min(volume.target.find_first_not_of('/'), volume.target.size()));
  for (char& c : name) {
    if (c == '.' || c == '-' || c == '/') c = '_';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return "APP_BIND_" + name;
}

std::string traversal_message(std::string_view subpath) {
  return "bind subpath '" + std::string(subpath) + "' must not contain '..' traversal";
}

// With "data" and "data-2" in use, a further "data" becomes "data-3". The loop ends because the
// set is finite.
std::string unique_subpath(const std::string& base, const std::set<std::string>& used) {
  if (!used.contains(base)) return base;
  for (int counter = 2;; ++counter) {
    std::string candidate = base + "-" + std::to_string(counter);
    if (!used.contains(candidate)) return candidate;
  }
}

// The host path of one volume, or the failure message.
std::variant<std::string, std::string> host_path_of(const VolumeBindingDecl& volume, const std::string& variable,
                                                    const std::string& project_root,
                                                    const ipc::DeployConfigInput& input,
                                                    std::set<std::string>& used) {
  using Result = std::variant<std::string, std::string>;
  // The user's path is looked up by variable name, not by target, and returned as given. It comes
  // before the template's default is examined, so a default that would be refused does not matter
  // here, and it takes no name in `used`.
  if (const auto chosen = input.bind_paths.find(variable); chosen != input.bind_paths.end()) {
    // Both alternatives are strings, so the index has to be spelled out: 0 is a path, 1 a message.
    return Result(std::in_place_index<0>, chosen->second);
  }
  if (volume.default_bind_absolute) {
    if (is_docker_socket_path(*volume.default_bind_absolute)) {
      return Result(std::in_place_index<0>, *volume.default_bind_absolute);
    }
    return Result(std::in_place_index<1>,
                  "absolute default bind '" + *volume.default_bind_absolute +
                      "' is not allowed (only the Docker socket may bypass the data root)");
  }
  std::string subpath;
  if (volume.default_bind_subpath) {
    subpath = *volume.default_bind_subpath;
    // A subpath given by the template is used literally, even if an earlier volume has it; two
    // volumes may thus share a folder on purpose.
    if (subpath.starts_with('/')) {
      return Result(std::in_place_index<1>, "bind subpath '" + subpath + "' must be relative, not absolute");
    }
    if (has_parent_segment(subpath)) return Result(std::in_place_index<1>, traversal_message(subpath));
  } else {
    // A derived base of "." or ".." would name the project folder or the
    // root above every app's folder.
    const std::string base = bind_subpath_base(volume.target);
    if (base == "." || base == "..") return Result(std::in_place_index<1>, traversal_message(base));
    subpath = unique_subpath(base, used);
  }
  // Explicit subpaths are recorded too, so that a name derived for a later volume steps aside for
  // them.
  used.insert(subpath);
  return Result(std::in_place_index<0>, project_root + "/" + subpath);
}

// Gives the reason for refusal, or nothing. An "extends" that is a plain service name, or a
// mapping without "file", stays within this document and passes.
std::optional<std::string> outside_file_reference(const YAML::Node& doc) {
  if (doc["include"]) return "compose include is not supported: the included files are not checked";
  for (const auto& service : doc["services"]) {
    if (!service.second.IsMap()) continue;
    const auto extends = service.second["extends"];
    if (extends && extends.IsMap() && extends["file"]) {
      return "service '" + service.first.Scalar() + "' extends a service of another file, which is not supported";
    }
  }
  return std::nullopt;
}

// A missing node, a non-scalar or text that is no boolean counts as false; decoding directly
// avoids the exception that as<bool>() would throw.
bool is_true(const YAML::Node& node) {
  bool value = false;
  return node && node.IsScalar() && YAML::convert<bool>::decode(node, value) && value;
}

// A volume with an empty definition is the project's own. "external: true" and the mapping form
// "external: {name: o}" mark one that exists outside it, while "external: false" does not.
bool counts_as_own_volume(const YAML::Node& definition) {
  if (!definition.IsMap()) return true;
  const auto external = definition["external"];
  return !(external && (external.IsMap() || is_true(external)));
}

// Takes the part before the first colon: "db-data:/var/lib/db" gives "db-data". An item without a
// colon names no source, and one starting with a path character is a host path. For "${DIR:-x}:/d"
// the cut falls inside the braces, but the "${" at the front still rules it out.
std::optional<std::string> short_syntax_volume(const std::string& item) {
  const auto colon = item.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string source = item.substr(0, colon);
  if (source.starts_with('~') || source.starts_with('.') || source.starts_with('/')) return std::nullopt;
  if (source.size() > 1 && source.starts_with("${")) return std::nullopt;
  return source;
}

}  // namespace

std::variant<ComposeSummary, std::string> summarize_compose(const std::string& compose) {
  YAML::Node doc;
  try {
    doc = YAML::Load(compose);
  } catch (const YAML::Exception& e) {
    return std::string(e.what());
  }
  // The map check has to come first, because subscripting a scalar throws outside the try block
  // above.
  if (!doc.IsMap() || !doc["services"] || !doc["services"].IsMap()) return std::string("compose missing services");
  if (auto refused = outside_file_reference(doc)) return *refused;
  ComposeSummary summary;
  for (const auto& service : doc["services"]) {
    // A service is listed even when its body is not a mapping, in document order.
    if (service.first.IsScalar()) summary.services.push_back(service.first.Scalar());
  }
  if (const auto volumes = doc["volumes"]; volumes && volumes.IsMap()) {
    for (const auto& volume : volumes) {
      if (volume.first.IsScalar() && counts_as_own_volume(volume.second)) {
        summary.named_volumes.insert(volume.first.Scalar());
      }
    }
  }
  // Names used in service mounts are added to the declared ones; the set drops duplicates. Mounts
  // in the long mapping form are passed over.
  for (const auto& service : doc["services"]) {
    if (!service.second.IsMap()) continue;
    const auto volumes = service.second["volumes"];
    if (!volumes || !volumes.IsSequence()) continue;
    for (const auto& item : volumes) {
      if (!item.IsScalar()) continue;
      if (auto name = short_syntax_volume(item.Scalar())) summary.named_volumes.insert(*name);
    }
  }
  return summary;
}

std::variant<ResolvedDeployInputs, std::string> resolve_deploy_inputs(const SourceTemplate& source,
                                                                      const std::string& project_name,
                                                                      std::string_view apps_data_root,
                                                                      const ipc::DeployConfigInput& input) {
  // Starting from the user's variables lets the loop below overwrite an entry of the same name, so
  // the computed path and not the user's value fills a bind variable.
  ResolvedDeployInputs resolved{.project_name = project_name, .variables = input.env};
  std::string_view root = apps_data_root;
  while (root.ends_with('/')) root.remove_suffix(1);
  // "/srv/apps/" and "media" give "/srv/apps/media"; a root of "/" becomes empty and gives
  // "/media".
  const std::string project_root = std::string(root) + "/" + project_name;
  std::set<std::string> used;
  for (const auto& volume : source.config.volumes) {
    const std::string variable = bind_variable_name(volume);
    auto path = host_path_of(volume, variable, project_root, input, used);
    if (path.index() == 1) return std::get<1>(std::move(path));
    resolved.variables[variable] = std::get<0>(std::move(path));
    resolved.bind_targets[volume.target] = variable;
  }
  if (source.kind == "container") {
    // Needs the finished bind_targets, hence its place after the volume loop.
    resolved.compose_text = synthesize_compose_yaml(source.config, resolved.bind_targets, input.ports);
  } else if (source.compose_content) {
    resolved.compose_text = *source.compose_content;
  } else {
    return std::string("stack template missing compose_content");
  }
  auto summary = summarize_compose(resolved.compose_text);
  if (auto* failure = std::get_if<std::string>(&summary)) return std::move(*failure);
  resolved.summary = std::get<ComposeSummary>(std::move(summary));
  return resolved;
}

std::vector<std::pair<std::string, std::string>> select_override_environment(
    const std::map<std::string, std::string>& env, const std::set<std::string>& referenced) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, value] : env) {
    // Trimming serves the blank test alone: a name is passed on untrimmed, and an entry with an
    // empty value is kept.
    if (platform::trim_unicode_space(name).empty() || referenced.contains(name)) continue;
    out.emplace_back(name, value);
  }
  return out;
}

}  // namespace tidewharf::core::apps
