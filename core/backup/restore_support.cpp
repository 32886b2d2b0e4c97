/*
 * Turns the JSON kept in a backup archive, together with the user's restore choices, into bodies
 * for engine create requests; nothing here calls the engine, and only the image.tar reader touches
 * the disk. Archived JSON is checked for type before use, and a field of the wrong type is mostly
 * dropped or given a default. Mismatched bind mount previews and a bad image manifest throw
 * instead. Rewritten host configuration and the first endpoint both end up in the container create
 * body.
 */
#include "core/backup/restore_support.hpp"

#include "core/backup/bind_mounts.hpp"
#include "core/backup/tar_stream.hpp"
#include "core/error/core_api_error.hpp"

namespace tidewharf::core::backup {
namespace {

using error::CoreApiError;
using nlohmann::json;

// The pointer leads into `doc`, so it must not be used after that member is erased or replaced.
const json* member(const json& doc, const char* key) {
  if (!doc.is_object()) return nullptr;
  auto it = doc.find(key);
  return it == doc.end() ? nullptr : &*it;
}

// One value that is not a string discards the whole map: {"a":"1","b":2} gives {}, not {"a":"1"}.
// `string_list` is milder and drops just the odd item.
json string_map(const json* value) {
  json out = json::object();
  if (!value || !value->is_object()) return out;
  for (const auto& [k, v] : value->items()) {
    if (!v.is_string()) return json::object();
    out[k] = v;
  }
  return out;
}

json string_list(const json& array) {
  json out = json::array();
  for (const auto& item : array) {
    if (item.is_string()) out.push_back(item);
  }
  return out;
}

[[noreturn]] void out_of_sync(const char* what) {
  throw CoreApiError::invalid_param(std::string("bind mount preview is out of sync with HostConfig.") + what);
}

}  // namespace

std::set<std::string> read_image_tar_references(const std::filesystem::path& image_tar) {
  TarReader reader(image_tar, TarReader::Compression::None);
  TarEntryHead head;
  std::optional<std::string> manifest;
  // Stops at the first manifest.json, so the image layers behind it are not read.
  while (reader.next(head)) {
    if (head.name != "manifest.json") continue;
    std::string data;
    reader.read_data([&](std::string_view piece) { data.append(piece); });
    manifest = std::move(data);
    break;
  }
  if (!manifest) throw CoreApiError::invalid_param("invalid image.tar: missing manifest.json");
  // With exceptions off, malformed text parses to a discarded value, which is not an array and so
  // ends in the same InvalidParam as a wrong top-level type.
  json entries = json::parse(*manifest, nullptr, false);
  if (!entries.is_array()) throw CoreApiError::invalid_param("invalid image.tar manifest.json: not a JSON array");
  std::set<std::string> refs;
  for (const auto& entry : entries) {
    if (!entry.is_object()) throw CoreApiError::invalid_param("invalid image.tar manifest.json: an entry is not an object");
    if (const json* tags = member(entry, "RepoTags"); tags && tags->is_array()) {
      for (const auto& t : *tags) {
        if (t.is_string() && !t.get<std::string>().empty() && t != "<none>:<none>") refs.insert(t.get<std::string>());
      }
    }
    if (const json* config = member(entry, "Config"); config && config->is_string()) {
      const std::string c = config->get<std::string>();
      // "abc.json" gives "sha256:abc". A bare ".json" has no stem and is skipped, as is a Config
      // without that suffix.
      if (c.size() >= 5 && c.ends_with(".json") && c.size() > 5) refs.insert("sha256:" + c.substr(0, c.size() - 5));
    }
  }
  return refs;
}

std::pair<std::string, std::string> split_image_reference(const std::string& image) {
  const auto slash = image.rfind('/');
  const auto colon = image.rfind(':');
  // In "registry:5000/app" the last colon comes before the last slash, so the whole text is the
  // repository and the tag is "latest"; "registry:5000/app:1.2" splits into "registry:5000/app"
  // and "1.2".
  if (colon == std::string::npos || (slash != std::string::npos && colon < slash)) return {image, "latest"};
  return {image.substr(0, colon), image.substr(colon + 1)};
}

std::optional<json> build_port_bindings(const std::vector<ipc::PortMapping>& mappings) {
  json out = json::object();
  for (const auto& m : mappings) {
    if (m.host_port == 0 || m.container_port == 0) continue;
    const std::string key = std::to_string(m.container_port) + "/" + normalize_port_protocol(m.protocol);
    // Mappings that share a container port and protocol collect in one array, so 8080 and 8081
    // both mapped to 80 become two entries under one key. The engine expects HostPort as a string.
    out[key].push_back({{"HostIp", m.host_ip}, {"HostPort", std::to_string(m.host_port)}});
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The first `binds_count` previews describe Binds and the rest describe Mounts. With 3 previews
// and a count of 2, rows 0 and 1 must match host-path binds and row 2 a bind mount. Any mismatch
// throws, so a remap is not applied to the wrong mount.
json apply_bind_mount_remaps(json host_config, const std::vector<ipc::BindMountPreview>& previews,
                             std::uint32_t binds_count,
                             const std::map<std::uint32_t, ipc::BindMountRemap>& remaps_by_index,
                             const std::set<std::string>& archive_volume_names) {
  const std::size_t rows = previews.size();
  if (rows < binds_count) {
    throw CoreApiError::invalid_param("bind mount preview split " + std::to_string(binds_count) +
                                      " exceeds row count " + std::to_string(rows));
  }
  if (!host_config.is_object()) host_config = json::object();
  const json* binds = member(host_config, "Binds");
  if (!binds || !binds->is_array()) {
    if (binds_count != 0) out_of_sync("Binds");
    host_config.erase("Binds");
  } else {
    json kept = json::array();
    std::size_t j = 0;
    for (const auto& item : *binds) {
      const std::string text = item.is_string() ? item.get<std::string>() : std::string();
      auto spec = item.is_string() ? parse_bind_spec(text) : std::nullopt;
      // Entries that are not host-path binds pass through unchanged and use up no preview row, so
      // `j` must not move here.
      if (!spec || (!archive_volume_names.empty() && archive_volume_names.count(spec->host_path)) ||
          spec->host_path.empty() || spec->host_path.front() != '/') {
        kept.push_back(item);
        continue;
      }
      if (j >= binds_count || previews[j].original_host_path != spec->host_path ||
          previews[j].container_path != spec->container_path) {
        out_of_sync("Binds");
      }
      // Remaps are keyed by the preview's own `index` field, not by its position in the list. A
      // row without a remap is left out of the result.
      if (auto remap = remaps_by_index.find(previews[j].index); remap != remaps_by_index.end()) {
        // Only the text before the first colon changes, so the container path and options survive:
        // "/old:/data:ro" with the new path "/srv/new" becomes "/srv/new:/data:ro".
        kept.push_back(remap->second.new_host_path + text.substr(text.find(':')));
      }
      // Counts the matched row even when its bind was left out; otherwise the next bind would be
      // compared with the wrong preview.
      ++j;
    }
    // Catches the opposite case from the check in the loop: previews left over with no bind to
    // match.
    if (j != binds_count) out_of_sync("Binds");
    if (kept.empty()) {
      host_config.erase("Binds");
    } else {
      host_config["Binds"] = std::move(kept);
    }
  }
  const json* mounts = member(host_config, "Mounts");
  if (!mounts || !mounts->is_array()) {
    // No mount list is acceptable only when no preview row lies beyond the Binds part.
    if (rows != binds_count) out_of_sync("Mounts");
    host_config.erase("Mounts");
  } else {
    json kept = json::array();
    std::size_t k = 0;
    for (const auto& mount : *mounts) {
      if (!mount.is_object() || mount.value("Type", "") != "bind") {
        kept.push_back(mount);
        continue;
      }
      const std::size_t row = binds_count + k;
      const std::string source = mount.contains("Source") && mount["Source"].is_string() ? mount["Source"].get<std::string>() : "";
      const std::string target = mount.contains("Target") && mount["Target"].is_string() ? mount["Target"].get<std::string>() : "";
      if (row >= rows || previews[row].original_host_path != source || previews[row].container_path != target) {
        out_of_sync("Mounts");
      }
      if (auto remap = remaps_by_index.find(previews[row].index); remap != remaps_by_index.end()) {
        // Copying the whole mount keeps its other fields, such as ReadOnly, and replaces the
        // source alone.
        json copy = mount;
        copy["Source"] = remap->second.new_host_path;
        kept.push_back(std::move(copy));
      }
      ++k;
    }
    if (binds_count + k != rows) out_of_sync("Mounts");
    if (kept.empty()) {
      host_config.erase("Mounts");
    } else {
      host_config["Mounts"] = std::move(kept);
    }
  }
  return host_config;
}

void drop_volume_driver_config(json& host_config) {
  if (!host_config.is_object() || !host_config.contains("Mounts") || !host_config["Mounts"].is_array()) return;
  for (auto& mount : host_config["Mounts"]) {
    if (mount.is_object() && mount.contains("VolumeOptions") && mount["VolumeOptions"].is_object()) {
      mount["VolumeOptions"].erase("DriverConfig");
    }
  }
}

// Works as an allow list: a key not named here is dropped, and a null value counts as absent.
json read_endpoint_settings(const json& doc) {
  static const char* const kKeys[] = {"IPAMConfig", "Links",     "MacAddress", "Aliases",           "DriverOpts",
                                      "NetworkID",  "EndpointID", "Gateway",   "IPAddress",         "IPPrefixLen",
                                      "IPv6Gateway", "GlobalIPv6Address", "GlobalIPv6PrefixLen", "DNSNames"};
  json out = json::object();
  if (!doc.is_object()) return out;
  for (const char* key : kKeys) {
    if (doc.contains(key) && !doc[key].is_null()) out[key] = doc[key];
  }
  return out;
}

// IPAMConfig, MacAddress and the IP fields go, which leaves the engine to assign an address on a
// network that already exists. A value that is not an object becomes {}.
void clear_endpoint_addressing(json& settings) {
  json kept = json::object();
  for (const char* key : {"Links", "Aliases", "DriverOpts"}) {
    if (settings.contains(key)) kept[key] = settings[key];
  }
  settings = std::move(kept);
}

RestoreEndpoints restore_endpoints(const json& container_doc, const std::set<std::string>& preexisting) {
  RestoreEndpoints out;
  const json::json_pointer at("/NetworkSettings/Networks");
  if (!container_doc.contains(at) || !container_doc.at(at).is_object()) return out;
  std::map<std::string, json> sorted;
  for (const auto& [name, doc] : container_doc.at(at).items()) sorted[name] = doc;
  for (auto& [name, doc] : sorted) {
    json settings = read_endpoint_settings(doc);
    if (preexisting.count(name)) clear_endpoint_addressing(settings);
    // With networks "web" and "db", "db" becomes `first` and "web" goes to `later`. A container
    // without networks leaves both empty.
    if (!out.first) {
      out.first.emplace(name, std::move(settings));
    } else {
      out.later.emplace_back(name, std::move(settings));
    }
  }
  return out;
}

// Driver falls back to "bridge" and Internal to false when missing or of the wrong type.
// Attachable, Ingress and EnableIPv6 are fixed at false whatever the archive holds.
json network_create_body(const std::string& name, const json& doc) {
  const json* driver = member(doc, "Driver");
  const json* internal = member(doc, "Internal");
  const json* ipam = member(doc, "IPAM");
  json ipam_out = json::object();
  if (ipam && ipam->is_object()) {
    for (const char* key : {"Driver", "Config", "Options"}) {
      if (ipam->contains(key) && !(*ipam)[key].is_null()) ipam_out[key] = (*ipam)[key];
    }
  }
  return {{"Name", name},
          {"CheckDuplicate", false},
          {"Driver", driver && driver->is_string() ? *driver : json("bridge")},
          {"Internal", internal && internal->is_boolean() ? *internal : json(false)},
          {"Attachable", false},
          {"Ingress", false},
          {"IPAM", ipam_out},
          {"EnableIPv6", false},
          {"Options", string_map(member(doc, "Options"))},
          {"Labels", string_map(member(doc, "Labels"))}};
}

json container_create_body(const json& container_doc, const std::string& image, std::optional<json> host_config,
                           const std::optional<std::pair<std::string, json>>& first_endpoint) {
  json body{{"Image", image}};
  if (const json* config = member(container_doc, "Config"); config && config->is_object()) {
    // A null or missing Cmd or Entrypoint is left out of the body, so the image's own default
    // applies. Config fields not named in this function are not carried over.
    for (const char* key : {"Env", "Cmd", "Entrypoint"}) {
      if (const json* v = member(*config, key); v && v->is_array()) body[key] = string_list(*v);
    }
    for (const char* key : {"WorkingDir", "User"}) {
      if (const json* v = member(*config, key); v && v->is_string()) body[key] = *v;
    }
    if (const json* v = member(*config, "Labels"); v && v->is_object()) body["Labels"] = string_map(v);
    if (const json* v = member(*config, "ExposedPorts"); v && v->is_object()) {
      json ports = json::object();
      // The engine wants an empty object for each port, so just the keys are taken from the
      // archive.
      for (const auto& [k, unused] : v->items()) ports[k] = json::object();
      body["ExposedPorts"] = std::move(ports);
    }
  }
  if (host_config) body["HostConfig"] = std::move(*host_config);
  // Only one endpoint goes into the create request; the caller connects the others afterwards.
  if (first_endpoint) body["NetworkingConfig"] = {{"EndpointsConfig", {{first_endpoint->first, first_endpoint->second}}}};
  return body;
}

}  // namespace tidewharf::core::backup
