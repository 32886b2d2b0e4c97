/*
 * Turns a pod object into either a short row or a full detail record. Both read the container
 * statuses from the pod's status, but the row lists its containers from those statuses, while the
 * detail walks the containers of the spec and looks up each one's status by name. Smaller helpers
 * map one JSON member each, such as a port, volume, toleration or environment source. Missing
 * members fall back to defaults or none, whereas a member of the wrong JSON type throws from the
 * Field readers and ends the whole conversion.
 */
#include "core/k8s/pod.hpp"

#include "core/k8s/time.hpp"

TIDEWHARF_CORE_K8S_POD_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

namespace {

// Going through the unsigned type makes negative input well defined. Values out of range wrap
// instead of failing: 65537 becomes 1 and -1 becomes 65535.
std::uint16_t low_16_bits(std::int64_t v) { return static_cast<std::uint16_t>(static_cast<std::uint64_t>(v) & 0xFFFF); }

// Init containers are not covered, as Kubernetes reports them under a separate member,
// initContainerStatuses.
std::vector<Field> container_statuses(const Field& pod) { return pod["status"]["containerStatuses"].items(); }

// The result points into `statuses`, so it holds only while that vector lives and is not resized.
// The first status with the same name wins; null means the container has no status yet.
const Field* matching_status(const Field& container, const std::vector<Field>& statuses) {
  const std::string name = container["name"].str_or();
  for (const Field& s : statuses) {
    if (s["name"].str_or() == name) return &s;
  }
  return nullptr;
}

std::vector<K8sEnvSource> env_from_sources(const Field& container) {
  std::vector<K8sEnvSource> out;
  for (const Field& e : container["envFrom"].items()) {
    const auto prefix = e["prefix"].str();
    // Each reference that is present gives a row, the config map before the secret; an entry with
    // neither gives none. The variable name stays empty because envFrom brings in a whole set of
    // variables, not a single one.
    for (const auto& [member, type] : {std::pair{"configMapRef", "ConfigMap"}, std::pair{"secretRef", "Secret"}}) {
      const Field ref = e[member];
      if (ref) out.push_back({std::nullopt, type, ref["name"].str_or(), prefix, ref["optional"].bool_or(false)});
    }
  }
  return out;
}

}  // namespace

// The first state present wins, in the order running, waiting, terminated. An empty object such as
// `running: {}` counts as present, because only a missing or null member is absent. Only waiting
// and terminated carry a reason.
std::pair<std::string, std::optional<std::string>> container_state_name(const Field& state) {
  if (!state) return {"unknown", std::nullopt};
  if (state["running"]) return {"running", std::nullopt};
  if (state["waiting"]) return {"waiting", state["waiting"]["reason"].str()};
  if (state["terminated"]) return {"terminated", state["terminated"]["reason"].str()};
  return {"unknown", std::nullopt};
}

K8sContainerStatus summarize_container_status(const Field& s) {
  auto [state, detail] = container_state_name(s["state"]);
  return {s["name"].str_or(), s["image"].str_or(), s["ready"].bool_or(false), s["restartCount"].i32_or(0),
          std::move(state), std::move(detail)};
}

K8sPodSummary pod_summary_from_k8s(const Field& pod) {
  const auto statuses = container_statuses(pod);
  std::int32_t ready = 0;
  std::uint32_t restarts = 0;  // wraps like the cluster's 32-bit sum, without overflow in C++
  std::vector<K8sContainerStatus> containers;
  // One pass gathers the ready count, the restart sum and the container rows, so all three cover
  // the same set of statuses.
  for (const Field& s : statuses) {
    if (s["ready"].bool_or(false)) ++ready;
    restarts += static_cast<std::uint32_t>(s["restartCount"].i32_or(0));
    containers.push_back(summarize_container_status(s));
  }
  const Field status = pod["status"];
  // In the ready text the first number comes from the statuses and the second from the spec, so a
  // pod with three containers and no statuses yet reads "0/3", not "0/0".
  return K8sPodSummary{name_of(pod),
                       namespace_of(pod),
                       controller_owner_ref(pod["metadata"]["ownerReferences"]),
                       pod["metadata"]["labels"].string_map(),
                       status["phase"].str_or("Unknown"),
                       std::to_string(ready) + "/" + std::to_string(pod["spec"]["containers"].size()),
                       static_cast<std::int32_t>(restarts),
                       object_age(pod),
                       status["podIP"].str(),
                       pod["spec"]["nodeName"].str(),
                       std::move(containers)};
}

K8sContainerPort summarize_container_port(const Field& p) {
  // Read as 64 bits so that a number beyond the port range reaches low_16_bits instead of raising
  // the 32-bit decode error. A host port of 0 is kept as 0; only an absent one gives none.
  const auto host = p["hostPort"].i64();
  return {p["name"].str(), low_16_bits(p["containerPort"].i64().value_or(0)), p["protocol"].str(),
          host ? std::optional<std::uint16_t>(low_16_bits(*host)) : std::nullopt};
}

std::vector<K8sContainerPort> container_ports(const Field& container) {
  std::vector<K8sContainerPort> out;
  for (const Field& p : container["ports"].items()) out.push_back(summarize_container_port(p));
  return out;
}

std::string describe_volume_mount(const Field& m) {
  return m["mountPath"].str_or() + (m["readOnly"].bool_or(false) ? " (ro)" : "");
}

std::optional<K8sContainerResources> container_resource_limits(const Field& container) {
  const Field r = container["resources"];
  // No `resources` member gives none, while an empty one gives a record whose four amounts are all
  // none. The amounts stay text, so a bare number throws.
  if (!r) return std::nullopt;
  return K8sContainerResources{r["requests"]["cpu"].str(), r["limits"]["cpu"].str(), r["requests"]["memory"].str(),
                               r["limits"]["memory"].str()};
}

K8sEnvSource fallback_env_source(std::string name, std::string source, std::optional<std::string> prefix) {
  return {std::move(name), "Unknown", std::move(source), std::move(prefix), false};
}

K8sEnvSource describe_env_sources(const Field& env) {
  std::string name = env["name"].str_or();
  const Field from = env["valueFrom"];
  // A variable with a direct value is described only by the word "literal"; the value itself is
  // not copied into the record.
  if (!from) return {std::move(name), "Literal", "literal", std::nullopt, false};
  for (const auto& [member, type] :
       {std::pair{"configMapKeyRef", "ConfigMapKey"}, std::pair{"secretKeyRef", "SecretKey"}}) {
    const Field ref = from[member];
    if (ref) {
      // The source joins object and key, so key `url` of the config map `app` reads "app:url".
      return {std::move(name), type, ref["name"].str_or() + ":" + ref["key"].str_or(), std::nullopt,
              ref["optional"].bool_or(false)};
    }
  }
  if (const Field ref = from["fieldRef"]) return {std::move(name), "FieldRef", ref["fieldPath"].str_or(), std::nullopt, false};
  if (const Field ref = from["resourceFieldRef"]) {
    const auto container = ref["containerName"].str();
    const std::string resource = ref["resource"].str_or();
    // With a container name the source reads like "web/limits.cpu", without one just "limits.cpu".
    return {std::move(name), "ResourceFieldRef", container ? *container + "/" + resource : resource, std::nullopt,
            false};
  }
  // Reached when valueFrom is present but holds none of the four kinds handled above, so the
  // variable still gets a row.
  return fallback_env_source(std::move(name), "valueFrom", std::nullopt);
}

K8sContainerDetail build_container_details(const Field& c, const std::vector<Field>& statuses) {
  K8sContainerDetail d;
  d.name = c["name"].str_or();
  d.image = c["image"].str_or();
  // These defaults stand when no status matches, as for a pod whose containers have not been
  // reported yet.
  d.state = "unknown";
  if (const Field* s = matching_status(c, statuses)) {
    std::tie(d.state, d.state_detail) = container_state_name((*s)["state"]);
    d.ready = (*s)["ready"].bool_or(false);
    d.restart_count = (*s)["restartCount"].i32_or(0);
  }
  d.ports = container_ports(c);
  const auto env = c["env"].items();
  // Counts the `env` entries only. With two of them and one envFrom secret the count is 2, while
  // env_sources ends up with three rows, the envFrom ones last.
  d.env_count = static_cast<std::int32_t>(env.size());
  for (const Field& e : env) d.env_sources.push_back(describe_env_sources(e));
  for (auto& s : env_from_sources(c)) d.env_sources.push_back(std::move(s));
  for (const Field& m : c["volumeMounts"].items()) d.mounts.push_back(describe_volume_mount(m));
  d.resources = container_resource_limits(c);
  return d;
}

K8sToleration summarize_toleration(const Field& t) {
  // Absent seconds stay none and do not become 0, since Kubernetes treats them differently: 0
  // evicts at once, while no limit tolerates the taint for good.
  return {t["key"].str(), t["operator"].str(), t["value"].str(), t["effect"].str(), t["tolerationSeconds"].i64()};
}

std::pair<std::vector<K8sToleration>, StringMap> collect_pod_scheduling(const Field& spec) {
  std::vector<K8sToleration> tolerations;
  for (const Field& t : spec["tolerations"].items()) tolerations.push_back(summarize_toleration(t));
  return {std::move(tolerations), spec["nodeSelector"].string_map()};
}

std::vector<K8sCondition> collect_pod_conditions(const Field& conditions) { return collect_conditions(conditions); }

K8sPodVolume summarize_pod_volume(const Field& v) {
  std::string name = v["name"].str_or();
  // The first known kind wins, and since each branch returns, the name is moved only once. A
  // secret without a name gives none, while the config map, claim and host path give "".
  if (const Field s = v["configMap"]) return {std::move(name), "ConfigMap", s["name"].str_or()};
  if (const Field s = v["secret"]) return {std::move(name), "Secret", s["secretName"].str()};
  if (const Field s = v["persistentVolumeClaim"]) return {std::move(name), "PVC", s["claimName"].str_or()};
  // Usually written as `emptyDir: {}`, which still counts as present.
  if (v["emptyDir"]) return {std::move(name), "EmptyDir", std::nullopt};
  if (const Field s = v["hostPath"]) return {std::move(name), "HostPath", s["path"].str_or()};
  if (v["projected"]) return {std::move(name), "Projected", std::nullopt};
  if (v["downwardAPI"]) return {std::move(name), "DownwardAPI", std::nullopt};
  // Kinds not listed above, such as nfs or csi, keep their name but lose their source.
  return {std::move(name), "Other", std::nullopt};
}

K8sPodDetail pod_detail_from_k8s(const Field& pod, const std::vector<Field>& events) {
  const Field spec = pod["spec"], status = pod["status"];
  const auto statuses = container_statuses(pod);
  K8sPodDetail d;
  d.name = name_of(pod);
  d.ns = namespace_of(pod);
  d.node = spec["nodeName"].str();
  d.controlled_by = controller_owner_ref(pod["metadata"]["ownerReferences"]);
  d.status = status["phase"].str_or("Unknown");
  d.ip = status["podIP"].str();
  d.qos_class = status["qosClass"].str();
  d.service_account = spec["serviceAccountName"].str();
  d.labels = pod["metadata"]["labels"].string_map();
  d.annotations = pod["metadata"]["annotations"].string_map();
  std::tie(d.tolerations, d.node_selector) = collect_pod_scheduling(spec);
  // One row per container in spec order, so a container without a status is still shown.
  for (const Field& c : spec["containers"].items()) d.containers.push_back(build_container_details(c, statuses));
  d.conditions = collect_pod_conditions(status["conditions"]);
  for (const Field& v : spec["volumes"].items()) d.volumes.push_back(summarize_pod_volume(v));
  // The events are taken as given: unlike the overview, nothing here sorts, filters or cuts them,
  // so that is up to the caller.
  for (const Field& e : events) d.events.push_back(summarize_embedded_event(e));
  d.created_at = creation_timestamp(pod);
  return d;
}

}  // namespace tidewharf::core::k8s
