/*
 * Turns Service, Endpoints and EndpointSlice objects into flat records for output. Fields are read
 * by key, and a missing one becomes a default, an empty text or none, so an empty object still
 * gives a record. The service detail is built on the service summary, and both endpoint builders
 * share the port conversion.
 */
#include "core/k8s/service.hpp"

#include <algorithm>
#include "core/k8s/time.hpp"

// Runs the header's list of record types through the instantiating macro. The header runs the same
// list through the extern one, so a type added there reaches both.
TIDEWHARF_CORE_K8S_SERVICE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

namespace {

K8sEndpointPort endpoint_port(const Field& p) {
  // An unnamed port keeps no name, while a missing number becomes 0 and a missing protocol TCP.
  return {p["name"].str(), p["port"].i32_or(0), p["protocol"].str_or("TCP")};
}

std::vector<K8sEndpointPort> endpoint_ports(const Field& ports) {
  std::vector<K8sEndpointPort> out;
  for (const Field& p : ports.items()) out.push_back(endpoint_port(p));
  return out;
}

}  // namespace

void push_distinct_address(std::vector<std::string>& addresses, const std::string& text) {
  // The search is linear and the first occurrence keeps its place, so the order of the calls
  // decides the order of the list.
  if (text.empty() || std::find(addresses.begin(), addresses.end(), text) != addresses.end()) return;
  addresses.push_back(text);
}

K8sServiceSummary summarize_service(const Field& s) {
  const Field spec = s["spec"];
  K8sServiceSummary out;
  out.name = name_of(s);
  out.ns = namespace_of(s);
  out.service_type = spec["type"].str_or("ClusterIP");
  out.cluster_ip = spec["clusterIP"].str_or();
  // The order is external name, external IPs, then load balancer entries. With external IP A and a
  // load balancer entry of IP A and hostname H, the list ends as A, H.
  push_distinct_address(out.external_addresses, spec["externalName"].str_or());
  for (const auto& ip : spec["externalIPs"].strings()) push_distinct_address(out.external_addresses, ip);
  for (const Field& lb : s["status"]["loadBalancer"]["ingress"].items()) {
    push_distinct_address(out.external_addresses, lb["ip"].str_or());
    push_distinct_address(out.external_addresses, lb["hostname"].str_or());
  }
  for (const Field& p : spec["ports"].items()) {
    // The target port may be a number or a port name, so it is kept as text: 8080 becomes "8080",
    // and a missing one "".
    out.ports.push_back({p["name"].str(), p["protocol"].str_or("TCP"), p["port"].i32_or(0),
                         p["targetPort"].int_or_string().value_or(""), p["nodePort"].i32()});
  }
  out.selector = spec["selector"].string_map();
  out.age = object_age(s);
  // Taken from the finished map, so an absent selector and an empty one both give false.
  out.has_selector = !out.selector.empty();
  return out;
}

K8sServiceDetail service_detail_from_k8s(const Field& service, const std::vector<Field>& events) {
  K8sServiceSummary s = summarize_service(service);
  // The braces fill the detail by member position, so their order must follow the struct. The
  // summary is a local that is not read afterwards, which is why its parts can be moved out.
  K8sServiceDetail d{std::move(s.name),     std::move(s.ns),       std::move(s.service_type),
                     std::move(s.cluster_ip), std::move(s.external_addresses), std::move(s.ports),
                     std::move(s.selector), std::move(s.age),      s.has_selector, {}};
  for (const Field& e : events) d.events.push_back(summarize_embedded_event(e));
  return d;
}

K8sEndpointsSummary summarize_endpoints(const Field& e) {
  // An Endpoints object bears the name of its Service, so the service name is read from the same
  // metadata name; it stays none where the first field becomes "".
  K8sEndpointsSummary out{name_of(e), namespace_of(e), e["metadata"]["name"].str(), {}, object_age(e)};
  for (const Field& subset : e["subsets"].items()) {
    const auto ports = endpoint_ports(subset["ports"]);
    // Readiness comes from which of the two lists an address stands in. Both lists share the
    // subset's ports, converted once and copied into each address.
    for (const auto& [member, ready] : {std::pair{"addresses", true}, std::pair{"notReadyAddresses", false}}) {
      for (const Field& a : subset[member].items()) {
        out.addresses.push_back({a["ip"].str_or(), ports, a["targetRef"]["name"].str(), a["targetRef"]["kind"].str(), ready});
      }
    }
  }
  return out;
}

K8sEndpointSliceSummary summarize_endpoint_slice(const Field& s) {
  std::optional<std::string> service = s["metadata"]["labels"]["kubernetes.io/service-name"].str();
  // An empty label is treated like a missing one, so readers have a single case for a slice
  // without a service.
  if (service && service->empty()) service.reset();
  const auto endpoints = s["endpoints"].items();
  std::uint64_t ready = 0;
  for (const Field& e : endpoints) {
    // Kubernetes leaves the ready condition out when the state is unknown and asks readers to take
    // that as ready. Conditions of true, absent and false thus count as two ready and one not.
    if (e["conditions"]["ready"].bool_or(true)) ++ready;
  }
  // The not-ready count is the remainder; it cannot wrap below zero, as ready grows at most once
  // per endpoint.
  return {name_of(s),
          namespace_of(s),
          std::move(service),
          s["addressType"].str_or(),
          endpoints.size(),
          ready,
          endpoints.size() - ready,
          endpoint_ports(s["ports"]),
          object_age(s)};
}

}  // namespace tidewharf::core::k8s
