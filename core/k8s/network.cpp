/*
 * Reduces ingress and network policy objects to flat records of display texts. An ingress goes
 * through describe_ingress_backend, which names each backend, and the summary then combines rule
 * hosts, TLS entries and the load balancer address into route URLs. A policy has its peers and
 * ports formatted rule by rule, and its selector is matched against the listed pods when there is
 * a list. The functions work on their arguments and share no state.
 */
#include "core/k8s/network.hpp"

#include <algorithm>
#include "core/k8s/selector.hpp"
#include "core/k8s/time.hpp"

TIDEWHARF_CORE_K8S_NETWORK_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

namespace {

// Searches linearly so that the list keeps the order of first appearance, which a set would lose.
void push_unique(std::vector<std::string>& list, std::string text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

// Only the first load balancer entry counts, and its hostname is preferred to its ip. The result
// is empty while no entry is present.
std::string load_balancer_address(const Field& ingress) {
  const auto entries = ingress["status"]["loadBalancer"]["ingress"].items();
  if (entries.empty()) return "";
  const Field& first = entries.front();
  if (auto host = first["hostname"].str()) return *host;
  return first["ip"].str_or();
}


// peers_member is "from" for ingress rules and "to" for egress rules. A rule that lacks the peers
// or the ports member does not restrict that side, which is shown as "all".
std::vector<K8sNetworkPolicyRule> policy_rules(const Field& rules, const char* peers_member) {
  std::vector<K8sNetworkPolicyRule> out;
  for (const Field& r : rules.items()) {
    K8sNetworkPolicyRule rule;
    if (!r[peers_member]) {
      rule.peers = {"all"};
    } else {
      for (const Field& p : r[peers_member].items()) rule.peers.push_back(format_policy_peer(p));
    }
    if (!r["ports"]) {
      rule.ports = {"all"};
    } else {
      for (const Field& p : r["ports"].items()) rule.ports.push_back(format_policy_port(p));
    }
    out.push_back(std::move(rule));
  }
  return out;
}

}  // namespace

std::pair<std::string, std::string> describe_ingress_backend(const Field& b) {
  if (const Field service = b["service"]) {
    const Field port = service["port"];
    std::string port_text;
    // A port number wins over a port name; a service with neither gives an empty port text.
    if (auto number = port["number"].i64()) {
      port_text = std::to_string(*number);
    } else {
      port_text = port["name"].str_or();
    }
    return {service["name"].str_or(), std::move(port_text)};
  }
  if (const Field resource = b["resource"]) {
    const std::string group = resource["apiGroup"].str_or();
    const std::string kind_name = resource["kind"].str_or() + "/" + resource["name"].str_or();
    // The word "resource" takes the place of a port. Group "g", kind "Bucket" and name "b" give
    // "g/Bucket/b"; without a group it is "Bucket/b".
    return {group.empty() ? kind_name : group + "/" + kind_name, "resource"};
  }
  return {"", ""};
}

std::optional<std::string> describe_backend_target(const Field& backend) {
  auto [target, port] = describe_ingress_backend(backend);
  // An empty target means there is nothing to show, even if a port was found. Otherwise "web" with
  // "80" gives "web:80", and "web" alone stays as it is.
  if (target.empty()) return std::nullopt;
  if (port.empty()) return target;
  return target + ":" + port;
}

std::set<std::string> collect_tls_hosts(const Field& tls) {
  std::set<std::string> hosts;
  for (const Field& t : tls.items()) {
    for (auto& h : t["hosts"].strings()) hosts.insert(std::move(h));
  }
  return hosts;
}

StringMap collect_string_map(const Field& map) { return map.string_map(); }

K8sIngressSummary summarize_ingress(const Field& ingress) {
  K8sIngressSummary s;
  s.name = name_of(ingress);
  s.ns = namespace_of(ingress);
  s.address = load_balancer_address(ingress);
  s.age = object_age(ingress);
  s.ports = "80";
  const Field spec = ingress["spec"];
  // The fields set so far do not depend on the spec, so an ingress without one still gets a row,
  // with ports "80" and empty lists.
  if (!spec) return s;
  s.class_name = spec["ingressClassName"].str();
  if (spec["tls"].size() > 0) s.ports = "80, 443";
  const auto rules = spec["rules"].items();
  for (const Field& r : rules) {
    if (auto host = r["host"].str()) s.hosts.push_back(std::move(*host));
  }
  // Taken before the rules, so the default backend leads the list and a rule with the same target
  // does not repeat it.
  if (spec["defaultBackend"]) {
    if (auto t = describe_backend_target(spec["defaultBackend"])) push_unique(s.backend_targets, std::move(*t));
  }
  for (const Field& r : rules) {
    if (!r["http"]) continue;
    for (const Field& p : r["http"]["paths"].items()) {
      if (auto t = describe_backend_target(p["backend"])) push_unique(s.backend_targets, std::move(*t));
      push_unique(s.paths, p["path"].str_or("/"));
    }
  }
  bool wildcard_tls = false;
  // One TLS entry without hosts is enough to make every URL below https.
  for (const Field& t : spec["tls"].items()) wildcard_tls = wildcard_tls || t["hosts"].size() == 0;
  const auto tls_hosts = collect_tls_hosts(spec["tls"]);
  // The set drops repeated URLs and leaves them in sorted order, not in rule order.
  std::set<std::string> urls;
  for (const Field& r : rules) {
    std::string host = r["host"].str_or();
    // A rule without a host is reached through the load balancer address. While that is empty too,
    // there is no URL to build and the rule is skipped.
    if (host.empty()) host = s.address;
    if (host.empty()) continue;
    const char* scheme = wildcard_tls || (!tls_hosts.empty() && tls_hosts.contains(host)) ? "https" : "http";
    const std::string base = std::string(scheme) + "://" + host;
    // A rule without an http part has no paths to walk, so it is represented by the root of its
    // host.
    if (!r["http"]) {
      urls.insert(base + "/");
      continue;
    }
    for (const Field& p : r["http"]["paths"].items()) {
      std::string path = p["path"].str_or();
      if (path.empty()) path = "/";
      // A path may lack its leading slash: "api" becomes base + "/api", while "/api" is appended
      // unchanged.
      urls.insert(path.front() == '/' ? base + path : base + "/" + path);
    }
  }
  s.route_urls.assign(urls.begin(), urls.end());
  return s;
}

// Unlike the summary, this keeps rules, paths and TLS entries apart, in the object's order and
// without removing repeats. The events come from the caller and keep their given order.
K8sIngressDetail ingress_detail_from_k8s(const Field& ingress, const std::vector<Field>& events) {
  const Field spec = ingress["spec"];
  K8sIngressDetail d;
  d.name = name_of(ingress);
  d.ns = namespace_of(ingress);
  d.class_name = spec["ingressClassName"].str();
  for (const Field& r : spec["rules"].items()) {
    K8sIngressRule rule{r["host"].str(), {}};
    for (const Field& p : r["http"]["paths"].items()) {
      auto [target, port] = describe_ingress_backend(p["backend"]);
      rule.paths.push_back({p["path"].str_or("/"), p["pathType"].str_or(), std::move(target), std::move(port)});
    }
    d.rules.push_back(std::move(rule));
  }
  for (const Field& t : spec["tls"].items()) d.tls.push_back({t["hosts"].strings(), t["secretName"].str()});
  if (spec["defaultBackend"]) {
    auto [target, port] = describe_ingress_backend(spec["defaultBackend"]);
    // Set whenever the member is present, so a backend with neither service nor resource gives an
    // empty text here, not none.
    d.default_backend = port.empty() ? target : target + ":" + port;
  }
  d.labels = collect_string_map(ingress["metadata"]["labels"]);
  d.annotations = collect_string_map(ingress["metadata"]["annotations"]);
  for (const Field& e : events) d.events.push_back(summarize_embedded_event(e));
  d.created_at = creation_timestamp(ingress);
  d.age = object_age(ingress);
  return d;
}

std::string format_policy_peer(const Field& peer) {
  std::vector<std::string> parts;
  if (peer["namespaceSelector"]) parts.push_back(format_prefixed_selector(peer["namespaceSelector"], "ns"));
  if (peer["podSelector"]) parts.push_back(format_prefixed_selector(peer["podSelector"], "pod"));
  // Both selectors of one peer must hold together, so they are joined into one text. The ipBlock
  // is read only when there is no selector.
  if (!parts.empty()) return join(parts, ";");
  if (const Field block = peer["ipBlock"]) {
    const auto except = block["except"].strings();
    return "ip:" + block["cidr"].str_or() + (except.empty() ? "" : " except " + join(except, ","));
  }
  return "all";
}

// Gives texts such as "TCP/80" or "UDP/dns"; a missing protocol counts as TCP and a missing port
// as "all".
std::string format_policy_port(const Field& p) {
  const std::string protocol = p["protocol"].str_or("TCP");
  return protocol + "/" + p["port"].int_or_string().value_or("all");
}

// All requirements must hold, so the first one that fails ends the check. An empty selector has
// none and selects every pod of the namespace.
bool policy_selects_pod(const Field& pod, std::string_view ns, const Field& selector) {
  if (pod["metadata"]["namespace"].str() != ns) return false;
  const auto labels = pod["metadata"]["labels"].string_map();
  for (const auto& [k, v] : selector["matchLabels"].string_map()) {
    const auto it = labels.find(k);
    if (it == labels.end() || it->second != v) return false;
  }
  for (const Field& e : selector["matchExpressions"].items()) {
    const auto it = labels.find(e["key"].str_or());
    const bool present = it != labels.end();
    const auto values = e["values"].strings();
    // False also for a pod that lacks the key, which is why NotIn holds for such a pod, as
    // Kubernetes defines it.
    const bool listed = present && std::find(values.begin(), values.end(), it->second) != values.end();
    const std::string op = e["operator"].str_or();
    // An unknown operator leaves this false, so the selector then matches no pod.
    bool holds = false;
    if (op == "In") holds = listed;
    if (op == "NotIn") holds = !listed;
    if (op == "Exists") holds = present;
    if (op == "DoesNotExist") holds = !present;
    if (!holds) return false;
  }
  return true;
}

K8sNetworkPolicySummary summarize_network_policy(const Field& policy,
                                                 const std::optional<std::vector<nlohmann::json>>& pods) {
  K8sNetworkPolicySummary s;
  s.name = name_of(policy);
  s.ns = namespace_of(policy);
  s.age = object_age(policy);
  const Field spec = policy["spec"];
  if (!spec) {
    s.pod_selector = "pod:*";
    return s;
  }
  s.pod_selector = format_prefixed_selector(spec["podSelector"], "pod");
  // Without a pod list selected_pods stays none, which keeps "not known" apart from "selects no
  // pod".
  if (pods) {
    std::vector<std::string> names;
    for (const auto& p : *pods) {
      const Field pod(p);
      auto name = pod["metadata"]["name"].str();
      // Relies on s.ns being set above, as a policy selects pods of its own namespace only. Pods
      // without a name cannot be listed and are passed over.
      if (name && policy_selects_pod(pod, s.ns, spec["podSelector"])) names.push_back(std::move(*name));
    }
    s.selected_pods = truncated_names(std::move(names));
  }
  s.policy_types = spec["policyTypes"].strings();
  s.ingress_rules = policy_rules(spec["ingress"], "from");
  s.egress_rules = policy_rules(spec["egress"], "to");
  return s;
}

}  // namespace tidewharf::core::k8s
