/*
 * Builds the config map, secret and service account records from the cluster's JSON objects and
 * works out which pods use a config map or secret. index_consumers walks the pods once and groups
 * what it finds by namespace and object name; the lookup functions then answer for single objects
 * from that index. Secret summaries carry key names only, while secret_detail_from_k8s decodes the
 * values through secret_data_bytes.
 */
#include "core/k8s/config.hpp"

#include <algorithm>
#include <tuple>
#include "core/k8s/sort.hpp"
#include "core/k8s/time.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "platform/base64.hpp"
#include "platform/utf8.hpp"

TIDEWHARF_CORE_K8S_CONFIG_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

namespace {

// Where a pod refers to config maps or secrets: the member names differ,
// the walk is the same.
struct RefKind {
  const char* volume_source;  // "configMap" / "secret"
  const char* volume_name;    // "name" / "secretName"
  const char* env_from;       // "configMapRef" / "secretRef"
  const char* key_ref;        // "configMapKeyRef" / "secretKeyRef"
};
// The two kinds name the object differently inside a volume: a config map under `name`, a secret
// under `secretName`.
constexpr RefKind config_map_refs{"configMap", "name", "configMapRef", "configMapKeyRef"};
constexpr RefKind secret_refs{"secret", "secretName", "secretRef", "secretKeyRef"};

// Sorts each list and drops repeats, so the result does not depend on the order of the pod's spec.
// image_pull_secrets needs no such step, as index_consumers stores at most one entry there.
template <class Consumer>
void tidy(Consumer& c) {
  sort_unique(c.volumes);
  sort_unique(c.env_from_containers);
  std::sort(c.key_refs.begin(), c.key_refs.end(), [](const K8sKeyRef& a, const K8sKeyRef& b) {
    return std::tie(a.container, a.key) < std::tie(b.container, b.key);
  });
  // std::unique removes only neighbours, so it relies on the sort above using the same two
  // members. Two variables of one container that read the same key become one entry.
  c.key_refs.erase(std::unique(c.key_refs.begin(), c.key_refs.end(),
                               [](const K8sKeyRef& a, const K8sKeyRef& b) {
                                 return a.container == b.container && a.key == b.key;
                               }),
                   c.key_refs.end());
}

// Every consumer of every referenced object, one pod at a time, into
// index[(pod namespace, object name)].
template <class Consumer>
std::map<std::pair<std::string, std::string>, std::vector<Consumer>> index_consumers(
    const std::vector<nlohmann::json>& pods, const RefKind& kind) {
  std::map<std::pair<std::string, std::string>, std::vector<Consumer>> index;
  for (const auto& value : pods) {
    const Field pod(value), spec = pod["spec"];
    const std::string name = name_of(pod), ns = namespace_of(pod);
    // A pod without a name, a namespace or a spec adds nothing to the index.
    if (name.empty() || ns.empty() || !spec) continue;
    // Collects per referenced object, so a pod that mounts a config map and also reads it through
    // a variable gives one row, not two.
    std::map<std::string, Consumer> per_object;
    // Finds or creates the row of an object. The name and namespace filled in are the pod's, not
    // the object's. The reference stays valid through later calls because std::map does not move
    // its nodes.
    const auto entry = [&](const std::string& object) -> Consumer& {
      auto [it, created] = per_object.try_emplace(object);
      if (created) {
        it->second.name = name;
        it->second.ns = ns;
      }
      return it->second;
    };
    for (const Field& v : spec["volumes"].items()) {
      // Records the pod's own name for the volume; volumes of another source are passed over.
      if (const Field source = v[kind.volume_source]) entry(source[kind.volume_name].str_or()).volumes.push_back(v["name"].str_or());
    }
    // Init containers go into the same lists as the regular ones, with nothing to tell them apart.
    for (const char* list : {"containers", "initContainers"}) {
      for (const Field& c : spec[list].items()) {
        const std::string container = c["name"].str_or();
        // envFrom takes in the whole object, so only the container is noted.
        for (const Field& e : c["envFrom"].items()) {
          if (const Field ref = e[kind.env_from]) entry(ref["name"].str_or()).env_from_containers.push_back(container);
        }
        // A single variable reads one key, so the key is noted beside the container.
        for (const Field& e : c["env"].items()) {
          if (const Field ref = e["valueFrom"][kind.key_ref]) {
            entry(ref["name"].str_or()).key_refs.push_back({container, ref["key"].str_or()});
          }
        }
      }
    }
    // Decided at compile time: K8sConfigConsumer has no such member, so the block is dropped for
    // config maps, which cannot be pull secrets.
    if constexpr (requires(Consumer x) { x.image_pull_secrets; }) {
      for (const Field& s : spec["imagePullSecrets"].items()) {
        const std::string secret = s["name"].str_or();
        auto& c = entry(secret);
        // The entry equals the object's own name, so a secret listed twice is still noted once.
        if (c.image_pull_secrets.empty()) c.image_pull_secrets.push_back(secret);
      }
    }
    for (auto& [object, consumer] : per_object) {
      tidy(consumer);
      // The pod's namespace stands in for the object's, since a pod can refer only to config maps
      // and secrets of its own namespace.
      index[{ns, object}].push_back(std::move(consumer));
    }
  }
  for (auto& [key, rows] : index) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Consumer& a, const Consumer& b) { return std::tie(a.ns, a.name) < std::tie(b.ns, b.name); });
  }
  return index;
}

// Keeps two answers apart: nullopt when the users are unknown (no index, or the object lacks a
// name or namespace), and an empty list when the index has no pod for it.
template <class Consumer>
std::optional<std::vector<Consumer>> lookup(
    const Field& object, const std::optional<std::map<std::pair<std::string, std::string>, std::vector<Consumer>>>& index) {
  const auto name = object["metadata"]["name"].str(), ns = object["metadata"]["namespace"].str();
  if (!index || !name || !ns) return std::nullopt;
  const auto it = index->find({*ns, *name});
  return it == index->end() ? std::vector<Consumer>{} : it->second;
}

// Merges the keys of `data` and `stringData`; a key present in both is listed and counted once.
std::vector<std::string> secret_key_names(const Field& secret) {
  auto keys = secret["data"].keys();
  for (auto& k : secret["stringData"].keys()) keys.push_back(std::move(k));
  sort_unique(keys);
  return keys;
}

// Keeps the order of the list and any repeats; an entry without a name is skipped.
std::vector<std::string> reference_names(const Field& refs) {
  std::vector<std::string> out;
  for (const Field& r : refs.items()) {
    if (auto name = r["name"].str()) out.push_back(std::move(*name));
  }
  return out;
}

}  // namespace

K8sConfigMapSummary summarize_config_map(const Field& c) {
  auto keys = c["data"].keys();
  const std::uint64_t count = keys.size();
  return {name_of(c), namespace_of(c), count, std::move(keys), c["metadata"]["labels"].string_map(), object_age(c)};
}

ConfigMapConsumerIndex find_config_map_consumers(const std::vector<nlohmann::json>& pods) {
  return index_consumers<K8sConfigConsumer>(pods, config_map_refs);
}

std::optional<std::vector<K8sConfigConsumer>> lookup_config_map_consumers(const Field& config_map,
                                                                         const std::optional<ConfigMapConsumerIndex>& index) {
  return lookup(config_map, index);
}

K8sConfigMapDetail config_map_detail_from_k8s(const Field& c, const std::optional<ConfigMapConsumerIndex>& index) {
  const Field metadata = c["metadata"];
  return {name_of(c),
          namespace_of(c),
          metadata["labels"].string_map(),
          metadata["annotations"].string_map(),
          c["data"].string_map(),
          metadata["uid"].str_or(),
          metadata["resourceVersion"].str_or(),
          creation_timestamp(c),
          lookup_config_map_consumers(c, index)};
}

SecretConsumerIndex index_secret_consumers(const std::vector<nlohmann::json>& pods) {
  return index_consumers<K8sSecretConsumer>(pods, secret_refs);
}

std::vector<K8sSecretConsumer> find_secret_consumers(const std::vector<nlohmann::json>& pods, std::string_view secret_name) {
  std::vector<K8sSecretConsumer> out;
  // The index covers all namespaces and only the name is compared, so secrets of the same name in
  // two namespaces contribute the pods of both.
  for (auto& [key, rows] : index_secret_consumers(pods)) {
    if (key.second != secret_name) continue;
    for (auto& r : rows) out.push_back(std::move(r));
  }
  std::stable_sort(out.begin(), out.end(), [](const K8sSecretConsumer& a, const K8sSecretConsumer& b) {
    return std::tie(a.ns, a.name) < std::tie(b.ns, b.name);
  });
  return out;
}

std::optional<std::vector<K8sSecretConsumer>> lookup_secret_consumers(const Field& secret,
                                                                     const std::optional<SecretConsumerIndex>& index) {
  return lookup(secret, index);
}

// Labels and annotations are reduced to their keys. An annotation value can repeat the secret's
// data, as kubectl's last-applied configuration does.
K8sSecretSummary summarize_secret_row(const Field& s) {
  auto keys = secret_key_names(s);
  const std::uint64_t count = keys.size();
  return {name_of(s),
          namespace_of(s),
          s["type"].str_or("Opaque"),
          count,
          std::move(keys),
          s["metadata"]["labels"].keys(),
          s["metadata"]["annotations"].keys(),
          object_age(s)};
}

K8sSecretMetadata summarize_secret(const Field& s) {
  auto keys = secret_key_names(s);
  // Taken before the braces below: there `keys` is moved out ahead of the count, and its size
  // would then be read from a moved-from vector.
  const std::uint64_t count = keys.size();
  return {name_of(s),
          namespace_of(s),
          s["type"].str_or("Opaque"),
          s["metadata"]["labels"].keys(),
          s["metadata"]["annotations"].keys(),
          std::move(keys),
          count,
          creation_timestamp(s)};
}

std::map<std::string, std::string> secret_data_bytes(const Field& secret) {
  std::map<std::string, std::string> out;
  // The wire form is base64; a map walks its keys in byte order.
  for (auto& [key, encoded] : secret["data"].string_map()) {
    // Filled in when decoding fails. The first bad value ends the call, so no partial map is
    // returned.
    std::string why;
    std::optional<std::string> bytes = platform::decode_base64(encoded, &why);
    // The reason names offsets only, never a symbol of the value.
    if (!bytes) throw api::KubeError::decode("secret data \"" + key + "\" is not base64: " + why);
    out.emplace(key, std::move(*bytes));
  }
  return out;
}

K8sSecretDetail secret_detail_from_k8s(const Field& s,
                                       std::optional<std::vector<K8sSecretConsumer>> consumers) {
  K8sSecretDetail detail;
  detail.name = name_of(s);
  detail.ns = namespace_of(s);
  detail.labels = s["metadata"]["labels"].string_map();
  detail.annotations = s["metadata"]["annotations"].string_map();
  // No "Opaque" is filled in here for a missing type, unlike in the two summaries.
  detail.type = s["type"].str_or();
  // The map is a temporary of this loop, so its values can be moved out; the keys are const and
  // get copied.
  for (auto& [key, bytes] : secret_data_bytes(s)) {
    if (platform::valid_utf8(bytes)) {
      detail.data[key] = std::move(bytes);
    } else {
      detail.binary_keys.push_back(key);
      // The size is that of the decoded bytes: FF 00 01 is not valid UTF-8 and shows as
      // `<binary:3>`. A text value could read the same, so binary_keys is what tells them apart.
      detail.data[key] = "<binary:" + std::to_string(bytes.size()) + ">";
    }
  }
  detail.uid = s["metadata"]["uid"].str_or();
  detail.resource_version = s["metadata"]["resourceVersion"].str_or();
  detail.creation_timestamp = creation_timestamp(s);
  detail.consumers = std::move(consumers);
  return detail;
}

// The text contains the decoded values, so it needs the same care as the Secret itself.
std::string serialize_secret_detail_json(const K8sSecretDetail& detail) {
  return json::to_text(detail);
}

// Lists the secrets by name only; nothing is read from them.
K8sServiceAccountSummary summarize_service_account(const Field& a) {
  return {name_of(a),
          namespace_of(a),
          reference_names(a["secrets"]),
          reference_names(a["imagePullSecrets"]),
          a["metadata"]["annotations"].string_map(),
          object_age(a)};
}

}  // namespace tidewharf::core::k8s
