/*
 * Turns a container's inspect document into bind mount entries, archive previews and port lists,
 * and settles which mounts a backup includes. The previews join the entries found in the document
 * with the manifest's records, while the selection rewrites such records in place and consults the
 * path classes only for directories that were not selected. The functions share no state and work
 * from their arguments alone. JSON items of an unexpected type are passed over one by one, so a
 * single odd item does not cost the rest of the list.
 */
#include "core/backup/bind_mounts.hpp"

#include <algorithm>
#include <map>

#include "platform/port_text.hpp"

namespace tidewharf::core::backup {
namespace {

// Compares whole path components: "/proc/sys" lies below "/proc" but "/process" does not, because
// the character after the prefix must be "/".
bool below_or_at(std::string_view path, std::string_view prefix) {
  return path == prefix || (path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix &&
                            path[prefix.size()] == '/');
}

// Changes only A to Z, so the bytes of UTF-8 sequences stay intact and the locale plays no part.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A port number 1..65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  const auto port = platform::parse_port_text(text);
  // Zero counts as no port, so a "0/tcp" key or a HostPort of "0" is dropped by the callers.
  if (port == 0) return std::nullopt;
  return port;
}

}  // namespace

std::optional<BindSpec> parse_bind_spec(std::string_view spec) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  for (;;) {
    const auto colon = spec.find(':', at);
    // The last piece may be empty: "/a:" gives "/a" and "", which is two pieces and therefore a
    // valid spec.
    pieces.push_back(spec.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at));
    if (colon == std::string_view::npos) break;
    at = colon + 1;
  }
  if (pieces.size() < 2) return std::nullopt;
  BindSpec out{std::string(pieces[0]), std::string(pieces[1]), false};
  // Every piece from the third on is searched, so "/a:/b:rw:ro" is read-only too.
  for (std::size_t i = 2; i < pieces.size(); ++i) {
    std::string_view rest = pieces[i];
    for (;;) {
      const auto comma = rest.find(',');
      // This comparison has to come before the break, or the last option would go unread: "z,ro"
      // is compared as "z", then as "ro". Without a comma, substr takes the whole rest.
      if (rest.substr(0, comma) == "ro") out.read_only = true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return out;
}

BindMountDiscovery collect_bind_mounts_from_inspect(const nlohmann::json& container, const std::set<std::string>& excluded) {
  BindMountDiscovery out;
  if (!container.is_object()) return out;
  const nlohmann::json::json_pointer binds_at("/HostConfig/Binds"), mounts_at("/HostConfig/Mounts");
  // Binds must be walked before Mounts, because binds_count marks a leading run of entries. Asking
  // contains first keeps at() from throwing when a step of the pointer is missing.
  if (container.contains(binds_at) && container.at(binds_at).is_array()) {
    for (const auto& item : container.at(binds_at)) {
      if (!item.is_string()) continue;
      auto spec = parse_bind_spec(item.get_ref<const std::string&>());
      // A source without a leading "/" is a volume name, as in "data:/b", and not a bind mount.
      if (!spec || spec->host_path.empty() || spec->host_path.front() != '/' || excluded.count(spec->host_path)) continue;
      // The index is the number of entries before this one, so skipped items leave no gaps and the
      // Mounts entries carry on from the last Binds index.
      out.entries.push_back({spec->host_path, spec->container_path, static_cast<std::uint32_t>(out.entries.size()),
                             spec->read_only});
      ++out.binds_count;
    }
  }
  if (container.contains(mounts_at) && container.at(mounts_at).is_array()) {
    for (const auto& item : container.at(mounts_at)) {
      if (!item.is_object()) continue;
      auto type = item.find("Type");
      if (type == item.end() || !type->is_string() || ascii_lower(type->get_ref<const std::string&>()) != "bind") continue;
      auto source = item.find("Source");
      if (source == item.end() || !source->is_string()) continue;
      const auto& src = source->get_ref<const std::string&>();
      if (src.empty() || src.front() != '/' || excluded.count(src)) continue;
      auto target = item.find("Target");
      if (target == item.end() || !target->is_string()) continue;
      auto ro = item.find("ReadOnly");
      // The type is checked before the read because get<bool> throws on anything else; the string
      // "true" therefore counts as false.
      const bool read_only = ro != item.end() && ro->is_boolean() && ro->get<bool>();
      out.entries.push_back({src, target->get<std::string>(), static_cast<std::uint32_t>(out.entries.size()), read_only});
    }
  }
  return out;
}

std::optional<std::string> classify_bind_mount_source(std::string_view path, ipc::BindMountKind kind) {
  // The kind outranks the path: "/var/run/docker.sock" of kind Other is "non-regular", not
  // "docker-socket".
  if (kind == ipc::BindMountKind::File) return "file-mount";
  if (kind == ipc::BindMountKind::Other) return "non-regular";
  // Matches anywhere in the path, so "/home/u/docker.sock.bak" is caught as well. It must precede
  // the prefix loop, where "/var/run/docker.sock" would come out as "system-path".
  if (path.find("docker.sock") != std::string_view::npos) return "docker-socket";
  for (std::string_view prefix : {"/proc", "/sys", "/dev", "/run", "/var/run"}) {
    if (below_or_at(path, prefix)) return "system-path";
  }
  if (path == "/etc/timezone" || path == "/etc/localtime") return "system-config";
  return std::nullopt;
}

BindMountPreviews build_bind_mount_previews(const nlohmann::json& container, const ArchiveBackupManifest& manifest,
                                            const std::set<std::string>& entry_names) {
  // Holds pointers into manifest.bind_mounts, which stays unchanged during this call.
  std::map<std::pair<std::string, std::string>, const ArchiveBindMountBackupInfo*> by_pair;
  std::uint32_t next_index = 0;
  for (const auto& record : manifest.bind_mounts) {
    // When two records share a pair of paths, the later one replaces the earlier.
    by_pair[{record.host_path, record.container_path}] = &record;
    // Fresh indices start above every record's, matched or not: records 0 and 3 give 4 and 5 to
    // mounts without a record, so none of them can take over the number of an archived mount.
    next_index = std::max(next_index, record.index + 1);
  }
  // Passed on as the excluded sources, so a source equal to an archived volume's name gets no
  // preview.
  std::set<std::string> volumes;
  for (const auto& v : manifest.volumes) volumes.insert(v.name);
  auto discovery = collect_bind_mounts_from_inspect(container, volumes);
  BindMountPreviews out;
  out.binds_count = discovery.binds_count;
  for (const auto& entry : discovery.entries) {
    ipc::BindMountPreview p;
    p.original_host_path = entry.host_path;
    p.container_path = entry.container_path;
    p.read_only = entry.read_only;
    p.target_probe = {entry.host_path, ipc::TargetProbe::unknown("Not checked yet")};
    auto found = by_pair.find({entry.host_path, entry.container_path});
    // Paths and the read-only flag come from the container document; index, kind, size and the
    // data flag come from the record.
    if (found != by_pair.end()) {
      const auto& r = *found->second;
      p.index = r.index;
      p.kind = r.kind;
      p.size_bytes = r.size_bytes;
      // Both conditions count: record 3 must be marked as included and "bind_mounts/3.tar.gz" must
      // be among the archive's entries.
      p.has_data = r.included && entry_names.count("bind_mounts/" + std::to_string(r.index) + ".tar.gz") > 0;
    } else {
      p.index = next_index++;
      // No record tells the kind of this mount, so a directory is assumed.
      p.kind = ipc::BindMountKind::Directory;
    }
    out.previews.push_back(std::move(p));
  }
  return out;
}

std::string normalize_port_protocol(std::string_view text) {
  std::string trimmed = trim_unicode_space(text);
  if (trimmed.empty()) return "tcp";
  return ascii_lower(trimmed);
}

std::vector<ipc::PortMapping> extract_published_ports(const nlohmann::json& bindings) {
  std::vector<ipc::PortMapping> out;
  if (!bindings.is_object()) return out;
  for (const auto& [key, value] : bindings.items()) {
    const auto slash = key.find('/');
    // A key without a slash, such as "8080", is read whole, since substr up to npos takes
    // everything.
    const auto container_port = parse_port(std::string_view(key).substr(0, slash));
    // The engine gives null instead of an array for a port that is exposed but not published.
    if (!container_port || !value.is_array()) continue;
    const std::string protocol =
        slash == std::string::npos ? std::string("tcp") : normalize_port_protocol(std::string_view(key).substr(slash + 1));
    for (const auto& element : value) {
      if (!element.is_object()) continue;
      auto hp = element.find("HostPort");
      if (hp == element.end() || !hp->is_string()) continue;
      auto host_port = parse_port(hp->get_ref<const std::string&>());
      if (!host_port) continue;
      auto ip = element.find("HostIp");
      out.push_back({ip != element.end() && ip->is_string() ? ip->get<std::string>() : std::string(), *host_port,
                     *container_port, protocol});
    }
  }
  // The object's keys come in text order, with "443/tcp" before "53/udp"; sorting by the parsed
  // number puts 53 first.
  std::stable_sort(out.begin(), out.end(), [](const ipc::PortMapping& a, const ipc::PortMapping& b) {
    return std::tie(a.container_port, a.protocol, a.host_port, a.host_ip) <
           std::tie(b.container_port, b.protocol, b.host_port, b.host_ip);
  });
  return out;
}

std::set<std::uint16_t> published_public_ports(const nlohmann::json& listing) {
  std::set<std::uint16_t> ports;
  if (!listing.is_array()) return ports;
  for (const auto& summary : listing) {
    if (!summary.is_object() || !summary.contains("Ports") || !summary["Ports"].is_array()) continue;
    for (const auto& port : summary["Ports"]) {
      if (port.is_object() && port.contains("PublicPort") && port["PublicPort"].is_number_unsigned()) {
        const auto value = port["PublicPort"].get<std::uint64_t>();
        // Checked at 64 bits before narrowing, as 65536 would otherwise turn into port 0.
        if (value <= 65535) ports.insert(static_cast<std::uint16_t>(value));
      }
    }
  }
  return ports;
}

std::vector<std::uint16_t> port_conflicts(const std::vector<ipc::PortMapping>& bindings,
                                          const std::set<std::uint16_t>& published) {
  std::vector<std::uint16_t> out;
  for (const auto& b : bindings) {
    // Not deduplicated: two bindings on a published 8080 report it twice.
    if (published.count(b.host_port)) out.push_back(b.host_port);
  }
  return out;
}

bool is_missing_bind_source_error(const error::CoreApiError& e) {
  // The phrases below are written in lower case to match this lowered text; a new one must be too.
  const std::string text = ascii_lower(e.what());
  for (std::string_view phrase : {"bind source path does not exist", "no such file or directory", "invalid mount config"}) {
    if (text.find(phrase) != std::string::npos) return true;
  }
  return false;
}

void apply_bind_mount_selection(std::vector<ArchiveBindMountBackupInfo>& mounts, const std::set<std::uint32_t>& selected) {
  for (auto& m : mounts) {
    m.included = false;
    // File and Other are settled before the selection is looked at, so selecting their index
    // cannot include them.
    if (m.kind == ipc::BindMountKind::File) {
      m.status = "skipped:file-mount";
    } else if (m.kind == ipc::BindMountKind::Other) {
      m.status = "skipped:non-regular";
    } else if (selected.count(m.index)) {
      m.included = true;
      m.status = "ok";
    } else {
      // Only directories get this far, so the reason is a path class, or none, which becomes
      // "skipped:user".
      auto reason = classify_bind_mount_source(m.host_path, m.kind);
      m.status = "skipped:" + (reason ? *reason : std::string("user"));
    }
  }
}

void validate_bind_mount_target(std::string_view path) {
  if (path.empty() || path.front() != '/') {
    throw error::CoreApiError::invalid_param("Bind mount target must be an absolute path: " + std::string(path));
  }
}

}  // namespace tidewharf::core::backup
