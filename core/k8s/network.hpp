/*
 * Declares the records, their JSON field names and the functions that fill them from Kubernetes
 * objects. Each record is a plain struct of texts and lists, paired with a record definition that
 * maps its members to JSON keys, and a macro lists the record types for which template code is
 * declared here and instantiated in one source file. The summaries serve as flat rows, while the
 * ingress detail keeps the nesting of rules and paths.
 */
#pragma once

// Ingress records with their route URLs, and network policy records with the
// pods each policy selects.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>
#include "core/k8s/event.hpp"
#include "core/k8s/object.hpp"
#include "json/record_instances.hpp"
#include "core/k8s/response.hpp"

namespace tidewharf::core::k8s {

// One ingress flattened across its rules: hosts, paths and targets are separate lists, so entries
// at the same index do not belong together.
struct K8sIngressSummary {
  std::string name;
  std::string ns;
  std::optional<std::string> class_name;
  // In rule order; rules without a host add nothing, and a host used by two rules appears twice.
  std::vector<std::string> hosts;
  // Distinct "target:port" texts, with the default backend first when there is one.
  std::vector<std::string> backend_targets;
  // Hostname or ip of the first load balancer entry; empty while none is present.
  std::string address;
  std::vector<std::string> paths;
  // Derived from the spec, not read from a listener: "80, 443" as soon as there is a TLS entry,
  // otherwise "80".
  std::string ports;
  // Sorted and distinct. Empty when neither the rules nor the load balancer give a host.
  std::vector<std::string> route_urls;
  std::string age;
};

struct K8sIngressPath {
  std::string path;
  std::string path_type;
  // For a resource backend this holds "group/kind/name", and service_port holds the word
  // "resource".
  std::string service_name;
  std::string service_port;
};

struct K8sIngressRule {
  // None when the rule names no host, which Kubernetes treats as a rule for all hosts.
  std::optional<std::string> host;
  std::vector<K8sIngressPath> paths;
};

struct K8sIngressTls {
  // An empty list makes the summary treat TLS as covering all hosts.
  std::vector<std::string> hosts;
  std::optional<std::string> secret_name;
};

struct K8sIngressDetail {
  std::string name;
  std::string ns;
  std::optional<std::string> class_name;
  std::vector<K8sIngressRule> rules;
  std::vector<K8sIngressTls> tls;
  // None only when the spec has no default backend; otherwise "target:port", or the target alone
  // if there is no port text.
  std::optional<std::string> default_backend;
  StringMap labels;
  StringMap annotations;
  std::vector<K8sEventSummary> events;
  std::optional<std::string> created_at;
  std::string age;
};

// Entries are display texts. The single entry "all" stands for a member the rule leaves out, and
// so for no restriction on that side.
struct K8sNetworkPolicyRule {
  std::vector<std::string> peers;
  std::vector<std::string> ports;
};

struct K8sNetworkPolicySummary {
  std::string name;
  std::string ns;
  // The selector as text with the prefix "pod"; "pod:*" for a policy without a spec.
  std::string pod_selector;
  // None when the pods were not listed or the policy has no spec. Readers should not take it for
  // an empty selection.
  std::optional<K8sTruncatedNames> selected_pods;
  std::vector<std::string> policy_types;
  std::string age;
  std::vector<K8sNetworkPolicyRule> ingress_rules;
  std::vector<K8sNetworkPolicyRule> egress_rules;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

// The keys are the JSON contract, while member names are free to differ: "class" and "namespace"
// are C++ keywords, hence class_name and ns. Renaming a member leaves the output unchanged, but
// renaming a key changes it for readers.
template <>
inline constexpr auto record<core::k8s::K8sIngressSummary> = record_def<core::k8s::K8sIngressSummary>(
    "K8sIngressSummary",
    field("name", &core::k8s::K8sIngressSummary::name),
    field("namespace", &core::k8s::K8sIngressSummary::ns),
    field("class", &core::k8s::K8sIngressSummary::class_name),
    field("hosts", &core::k8s::K8sIngressSummary::hosts),
    field("backendTargets", &core::k8s::K8sIngressSummary::backend_targets),
    field("address", &core::k8s::K8sIngressSummary::address),
    field("paths", &core::k8s::K8sIngressSummary::paths),
    field("ports", &core::k8s::K8sIngressSummary::ports),
    field("routeUrls", &core::k8s::K8sIngressSummary::route_urls),
    field("age", &core::k8s::K8sIngressSummary::age));

template <>
inline constexpr auto record<core::k8s::K8sIngressPath> = record_def<core::k8s::K8sIngressPath>(
    "K8sIngressPath",
    field("path", &core::k8s::K8sIngressPath::path),
    field("pathType", &core::k8s::K8sIngressPath::path_type),
    field("serviceName", &core::k8s::K8sIngressPath::service_name),
    field("servicePort", &core::k8s::K8sIngressPath::service_port));

template <>
inline constexpr auto record<core::k8s::K8sIngressRule> = record_def<core::k8s::K8sIngressRule>(
    "K8sIngressRule",
    field("host", &core::k8s::K8sIngressRule::host),
    field("paths", &core::k8s::K8sIngressRule::paths));

template <>
inline constexpr auto record<core::k8s::K8sIngressTls> = record_def<core::k8s::K8sIngressTls>(
    "K8sIngressTls",
    field("hosts", &core::k8s::K8sIngressTls::hosts),
    field("secretName", &core::k8s::K8sIngressTls::secret_name));

template <>
inline constexpr auto record<core::k8s::K8sIngressDetail> = record_def<core::k8s::K8sIngressDetail>(
    "K8sIngressDetail",
    field("name", &core::k8s::K8sIngressDetail::name),
    field("namespace", &core::k8s::K8sIngressDetail::ns),
    field("class", &core::k8s::K8sIngressDetail::class_name),
    field("rules", &core::k8s::K8sIngressDetail::rules),
    field("tls", &core::k8s::K8sIngressDetail::tls),
    field("defaultBackend", &core::k8s::K8sIngressDetail::default_backend),
    field("labels", &core::k8s::K8sIngressDetail::labels),
    field("annotations", &core::k8s::K8sIngressDetail::annotations),
    field("events", &core::k8s::K8sIngressDetail::events),
    field("createdAt", &core::k8s::K8sIngressDetail::created_at),
    field("age", &core::k8s::K8sIngressDetail::age));

template <>
inline constexpr auto record<core::k8s::K8sNetworkPolicyRule> = record_def<core::k8s::K8sNetworkPolicyRule>(
    "K8sNetworkPolicyRule",
    field("peers", &core::k8s::K8sNetworkPolicyRule::peers),
    field("ports", &core::k8s::K8sNetworkPolicyRule::ports));

template <>
inline constexpr auto record<core::k8s::K8sNetworkPolicySummary> = record_def<core::k8s::K8sNetworkPolicySummary>(
    "K8sNetworkPolicySummary",
    field("name", &core::k8s::K8sNetworkPolicySummary::name),
    field("namespace", &core::k8s::K8sNetworkPolicySummary::ns),
    field("podSelector", &core::k8s::K8sNetworkPolicySummary::pod_selector),
    field("selectedPods", &core::k8s::K8sNetworkPolicySummary::selected_pods),
    field("policyTypes", &core::k8s::K8sNetworkPolicySummary::policy_types),
    field("age", &core::k8s::K8sNetworkPolicySummary::age),
    field("ingressRules", &core::k8s::K8sNetworkPolicySummary::ingress_rules),
    field("egressRules", &core::k8s::K8sNetworkPolicySummary::egress_rules));

}  // namespace tidewharf::json

// The one list of record types, expanded here with the extern macro and in network.cpp with the
// instantiating one, so that both stay in step. A new record type has to be added here too; the
// two list responses are entries of their own.
#define TIDEWHARF_CORE_K8S_NETWORK_RECORDS(X) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sIngressSummary>) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sNetworkPolicySummary>) \
  X(tidewharf::core::k8s::K8sIngressSummary) \
  X(tidewharf::core::k8s::K8sIngressPath) \
  X(tidewharf::core::k8s::K8sIngressRule) \
  X(tidewharf::core::k8s::K8sIngressTls) \
  X(tidewharf::core::k8s::K8sIngressDetail) \
  X(tidewharf::core::k8s::K8sNetworkPolicyRule) \
  X(tidewharf::core::k8s::K8sNetworkPolicySummary)
// Stands after the definitions above, since a template specialization has to be declared before a
// use that would instantiate it.
TIDEWHARF_CORE_K8S_NETWORK_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

K8sIngressSummary summarize_ingress(const Field& ingress);
K8sIngressDetail ingress_detail_from_k8s(const Field& ingress, const std::vector<Field>& events);
// (target, port text)
std::pair<std::string, std::string> describe_ingress_backend(const Field& backend);
// None when the backend names no target, so callers can leave it out of a list.
std::optional<std::string> describe_backend_target(const Field& backend);
// Hosts of all TLS entries merged. Entries without hosts leave no trace in the set, so the summary
// tests for them separately.
std::set<std::string> collect_tls_hosts(const Field& tls);
StringMap collect_string_map(const Field& map);

// `pods` is none when the operation could not list them.
K8sNetworkPolicySummary summarize_network_policy(const Field& policy, const std::optional<std::vector<nlohmann::json>>& pods);
// Gives selector texts joined by ";", or "ip:" with the cidr and its exceptions, or "all" for a
// peer with none of these.
std::string format_policy_peer(const Field& peer);
std::string format_policy_port(const Field& port);
// ns is the policy's namespace. A pod of another namespace, or without one, is not selected even
// if its labels match.
bool policy_selects_pod(const Field& pod, std::string_view ns, const Field& selector);

}  // namespace tidewharf::core::k8s
