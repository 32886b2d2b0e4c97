/*
 * Maps one Portainer entry onto the catalogue's canonical config and gathers a compatibility
 * warning for what is dropped or changed on the way. normalize_portainer_template drives the
 * helpers: variables and volumes first, then ports, the repository, stackfile and platform checks,
 * and the table of unapplied fields. One warnings vector goes by reference through these steps, so
 * the order of the steps is the order of the warnings. The entry is taken by value and moved from
 * piece by piece, so a field must be read before its move.
 */
#include "core/apps/portainer_normalizer.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "core/apps/ascii_text.hpp"
#include "core/apps/note_text.hpp"
#include "core/apps/policy.hpp"

namespace tidewharf::core::apps {

namespace {

// Portainer fields the catalogue does not apply, in the order they are
// reported.
constexpr std::pair<std::string_view, std::string_view> unapplied_portainer_fields[] = {
    {"privileged", "privileged mode is not applied; the container runs unprivileged"},
    {"cap_add", "added Linux capabilities are not applied"},
    {"cap_drop", "dropped Linux capabilities are not applied"},
    {"security_opt", "security options (seccomp/apparmor) are not applied"},
    {"devices", "host device passthrough is not applied"},
    {"sysctls", "sysctls are not applied"},
    {"ulimits", "ulimits are not applied"},
    {"hostname", "custom hostname is not applied"},
    {"interactive", "interactive mode is not applied"},
};

// Makes "/var/run/docker.sock/" and "/var/run/docker.sock" store the same value. A path of slashes
// alone comes back empty.
std::string strip_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// The comparison is case-sensitive: "Host" is no match for "host" and ends as "external", like any
// named network. The name of such a network is not part of the result.
std::string network_mode(const std::optional<std::string>& network) {
  if (!network || network->empty() || *network == "bridge") return "default";
  if (*network == "host" || *network == "none") return *network;
  return "external";
}

bool has_warning_key(const std::vector<CompatWarning>& warnings, std::string_view key) {
  return std::any_of(warnings.begin(), warnings.end(), [&](const CompatWarning& w) { return w.key == key; });
}

// Gives one declaration per volume, in input order. The set of used subpaths lives for one call,
// so names are unique within one template and may repeat between templates.
std::vector<VolumeBindingDecl> convert_volumes(const std::vector<PortainerVolume>& volumes,
                                               std::vector<CompatWarning>& warnings) {
  std::vector<VolumeBindingDecl> out;
  std::set<std::string, std::less<>> used;
  for (const auto& volume : volumes) {
    VolumeBindingDecl decl{.target = volume.container, .readonly = volume.readonly.value_or(false)};
    // A socket bind keeps its absolute host path and gets no subpath. It leaves the loop before a
    // name is reserved, so it does not push the numbering of the other volumes.
    if (volume.bind && is_docker_socket_path(*volume.bind)) {
      decl.default_bind_absolute = strip_trailing_slashes(*volume.bind);
      // Several socket mounts share one warning. The lookup goes by key, which
      // compat_warning_from_rule fills from the rule id.
      if (!has_warning_key(warnings, "docker-socket")) warnings.push_back(compat_warning_from_rule("docker-socket"));
      out.push_back(std::move(decl));
      continue;
    }
    const std::string base = bind_subpath_base(volume.bind ? *volume.bind : volume.container);
    std::string subpath = base;
    // Counts up until the name is free. With "data" and "data-2" taken, another "data" becomes
    // "data-3", while a path ending in "data-2" becomes "data-2-2", because the suffix is added to
    // its own base.
    for (int n = 2; used.contains(subpath); ++n) subpath = base + "-" + std::to_string(n);
    used.insert(subpath);
    decl.default_bind_subpath = subpath;
    // Without a bind there was no host path to lose, so the generated subpath needs no warning.
    if (volume.bind) {
      warnings.push_back(new_compat_warning(
          "volumes.bind", "absolute bind path '" + *volume.bind + "' rewritten to <data_root>/<project>/<subpath>"));
    }
    out.push_back(std::move(decl));
  }
  return out;
}

// A stackfile warns whatever the URL is. Otherwise either the raw host or a YAML ending is enough
// to stay quiet. The URL is lowered first, so "compose.YAML" passes; the configured host is
// compared as it stands and must be in lower case to match.
bool repository_warns(const PortainerRepo& repository, const CatalogHosts& settings) {
  if (repository.stackfile) return true;
  const std::string url = lower_ascii(repository.url);
  const bool raw_host = url.find(settings.github_raw_host) != std::string::npos;
  const bool yaml = url.ends_with(".yml") || url.ends_with(".yaml");
  return !raw_host && !yaml;
}

}  // namespace

CompatWarning compat_warning_from_rule(std::string_view rule_id) {
  const PolicyRule& rule = policy_rule(rule_id);
  return CompatWarning{.field = std::string(rule.field),
                       .message = std::string(rule.message),
                       .severity = std::string(requires_ack_severity),
                       .key = std::string(rule.id)};
}

// "/srv/app/data-2/" gives "data-2", and a name without a slash is returned whole. Both "" and "/"
// are empty after the trimming and fall back to "data", so the result is not empty.
std::string bind_subpath_base(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last.empty() ? "data" : std::string(last);
}

PortBindingDecl parse_portainer_port(std::string_view text) {
  PortBindingDecl port;
  std::string_view addresses = text;
  if (const auto slash = text.find('/'); slash != std::string_view::npos) {
    port.protocol = std::string(text.substr(slash + 1));
    addresses = text.substr(0, slash);
  }
  if (const auto colon = addresses.find(':'); colon != std::string_view::npos) {
    port.host = std::string(addresses.substr(0, colon));
    port.container = std::string(addresses.substr(colon + 1));
  } else {
    // A single number such as "80" stands for both sides of the binding.
    port.host = port.container = std::string(addresses);
  }
  return port;
}

VariableDecl portainer_env_to_variable(const PortainerEnv& env) {
  VariableDecl variable{.name = env.name, .label = env.label, .description = env.description,
                        .default_value = env.default_value};
  // The order of the branches is the precedence: a preset wins over a select list, and a select
  // list over a name containing "password" in any letter case. When none applies, the default type
  // of VariableDecl stays.
  if (env.preset.value_or(false)) {
    variable.type = "preset";
  } else if (!env.select.empty()) {
    variable.type = "select";
  } else if (lower_ascii(env.name).find("password") != std::string::npos) {
    variable.type = "password";
  }
  // Options are copied whatever the type, so a preset keeps its select list too.
  for (const auto& option : env.select) {
    variable.select.push_back({.label = option.text, .value = option.value, .is_default = option.is_default.value_or(false)});
  }
  return variable;
}

NormalizedTemplate normalize_portainer_template(PortainerEntry entry, nlohmann::json raw,
                                                const CatalogHosts& settings) {
  NormalizedTemplate out;
  auto& warnings = out.compat_warnings;

  // An absent type is not equal to 3, so such an entry becomes a container, and the check below
  // adds no warning for it. Type 2 also becomes a container, but with a warning.
  out.kind = entry.type == 3 ? "stack" : "container";
  if (entry.type && *entry.type != 1 && *entry.type != 3) {
    warnings.push_back(new_compat_warning(
        "type", "unsupported portainer type " + std::to_string(*entry.type) + ", treating as container"));
  }
  for (const auto& env : entry.env) out.variables.push_back(portainer_env_to_variable(env));
  auto volumes = convert_volumes(entry.volumes, warnings);
  std::vector<PortBindingDecl> ports;
  for (const auto& port : entry.ports) ports.push_back(parse_portainer_port(port));

  if (entry.repository && repository_warns(*entry.repository, settings)) {
    warnings.push_back(new_compat_warning(
        "repository", "Git repository / stackfile templates are not supported in V1; only HTTPS raw stackfile URLs work"));
  }
  if (entry.stackfile) {
    warnings.push_back(new_compat_warning("stackfile", "stackfile field requires repository support; not enabled in V1"));
  }
  if (entry.platform) {
    warnings.push_back(new_compat_warning("platform", "platform recorded as tag; no scheduling enforcement"));
  }
  // The presence of a key is enough: "privileged": false is reported as well. Warnings follow the
  // order of the table, and extra fields outside it are passed over in silence.
  for (const auto& [key, message] : unapplied_portainer_fields) {
    if (entry.extra_fields.contains(std::string(key))) warnings.push_back(new_compat_warning(std::string(key), std::string(message)));
  }
  std::map<std::string, std::string> labels;
  // When a label name occurs twice, the later value replaces the earlier one.
  for (auto& label : entry.labels) labels.insert_or_assign(std::move(label.name), std::move(label.value));

  // Variables and categories are copied rather than moved: the template keeps its own variables
  // beside the config's env, and the first category is still read further down.
  out.config = CanonicalConfig{.kind = out.kind,
                               .image = std::move(entry.image),
                               .categories = entry.categories,
                               .restart_policy = std::move(entry.restart_policy),
                               .env = out.variables,
                               .volumes = std::move(volumes),
                               .ports = std::move(ports),
                               .network = {.mode = network_mode(entry.network)},
                               .labels = std::move(labels),
                               .command = std::move(entry.command)};
  if (entry.platform) out.tags.push_back(*entry.platform);
  if (entry.note) {
    std::string note = sanitize_note_text(*entry.note);
    // A note with no text left after cleaning leaves note_text unset instead of storing an empty
    // string.
    if (!note.empty()) out.note_text = std::move(note);
  }
  out.icon_url = std::move(entry.logo);
  if (!entry.categories.empty()) out.category = entry.categories.front();
  out.raw_json = std::move(raw);
  return out;
}

}  // namespace tidewharf::core::apps
