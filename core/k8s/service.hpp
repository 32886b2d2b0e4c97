/*
 * Plain structs hold what is read from a cluster object, and a JSON record definition for each
 * gives the keys its members are written under. The builders at the end take a Field over the
 * object and return the struct by value. One macro lists the record types and is expanded here for
 * the extern side and in the source file for the instantiation. A new member needs a place in the
 * struct, in its record definition and in the builder.
 */
#pragma once

// Service, Endpoints and EndpointSlice records and their builders.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "core/k8s/event.hpp"
#include "core/k8s/object.hpp"
#include "json/record_instances.hpp"
#include "core/k8s/response.hpp"

namespace tidewharf::core::k8s {

// One entry of a service's port list. The builder fills it by position, so the member order
// matters.
struct K8sServicePort {
  // None for an unnamed port, which is written as null and not as an empty text.
  std::optional<std::string> name;
  std::string protocol;
  // 0 when the object gives no port number.
  std::int32_t port = 0;
  // Text because the cluster allows a number or a port name here; empty when absent.
  std::string target_port;
  // None when no node port is given, which keeps that case apart from a port of 0.
  std::optional<std::int32_t> node_port;
};

// One row of the service list. Missing texts are empty, except the type and the age, which have
// defaults of their own.
struct K8sServiceSummary {
  std::string name;
  std::string ns;
  // "ClusterIP" when the object names no type, as that is the Kubernetes default.
  std::string service_type;
  std::string cluster_ip;
  // Addresses from the external name, the external IPs and the load balancer status, in that
  // order, without blanks or repeats.
  std::vector<std::string> external_addresses;
  std::vector<K8sServicePort> ports;
  StringMap selector;
  std::string age;
  // True exactly when the selector above has an entry; the builder derives it, so code that
  // changes the selector must update it too.
  bool has_selector = false;
};

// Repeats the summary's members in the same order and adds the events last. The builder moves the
// summary in by position, so the two structs must change together.
struct K8sServiceDetail {
  std::string name;
  std::string ns;
  std::string service_type;
  std::string cluster_ip;
  std::vector<std::string> external_addresses;
  std::vector<K8sServicePort> ports;
  StringMap selector;
  std::string age;
  bool has_selector = false;
  // In the order the caller handed them over; the builder neither sorts nor filters them.
  std::vector<K8sEventSummary> events;
};

// Port of an endpoint. The number comes before the protocol here, the reverse of the service port,
// which matters when either is filled with braces.
struct K8sEndpointPort {
  std::optional<std::string> name;
  std::int32_t port = 0;
  std::string protocol;
};

// One address of an Endpoints object, flattened out of its subset.
struct K8sEndpointAddress {
  std::string ip;
  // A copy of the subset's ports, so the address can be read without knowing its subset; empty
  // when the subset lists none.
  std::vector<K8sEndpointPort> ports;
  // Only the name of the referenced object, such as a pod; its kind is the next member. Both are
  // none without a reference.
  std::optional<std::string> target_ref;
  std::optional<std::string> target_ref_kind;
  // Tells which list the address came from: true for addresses, false for notReadyAddresses.
  bool ready = false;
};

// Endpoints with the addresses of all subsets in one list: subset by subset, ready ones before the
// others within each.
struct K8sEndpointsSummary {
  std::string name;
  std::string ns;
  // The object's own name again, but none when the metadata has no name.
  std::optional<std::string> service_name;
  std::vector<K8sEndpointAddress> addresses;
  std::string age;
};

// Describes a slice by counts; the single endpoints and their addresses are not kept.
struct K8sEndpointSliceSummary {
  std::string name;
  std::string ns;
  // From the kubernetes.io/service-name label; none when the label is missing or empty.
  std::optional<std::string> service_name;
  std::string address_type;
  // The number of entries in the slice, equal to ready plus not_ready.
  std::uint64_t endpoints = 0;
  // Includes endpoints that carry no ready condition.
  std::uint64_t ready = 0;
  std::uint64_t not_ready = 0;
  std::vector<K8sEndpointPort> ports;
  std::string age;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

// Ties each member to its JSON key. These specialisations must be declared before a use that would
// instantiate the general template, so they stand ahead of the extern list below.
template <>
inline constexpr auto record<core::k8s::K8sServicePort> = record_def<core::k8s::K8sServicePort>(
    "K8sServicePort",
    field("name", &core::k8s::K8sServicePort::name),
    field("protocol", &core::k8s::K8sServicePort::protocol),
    field("port", &core::k8s::K8sServicePort::port),
    field("targetPort", &core::k8s::K8sServicePort::target_port),
    field("nodePort", &core::k8s::K8sServicePort::node_port));

// The member ns is written as "namespace", a word C++ reserves and so cannot use as a member name.
template <>
inline constexpr auto record<core::k8s::K8sServiceSummary> = record_def<core::k8s::K8sServiceSummary>(
    "K8sServiceSummary",
    field("name", &core::k8s::K8sServiceSummary::name),
    field("namespace", &core::k8s::K8sServiceSummary::ns),
    field("serviceType", &core::k8s::K8sServiceSummary::service_type),
    field("clusterIp", &core::k8s::K8sServiceSummary::cluster_ip),
    field("externalAddresses", &core::k8s::K8sServiceSummary::external_addresses),
    field("ports", &core::k8s::K8sServiceSummary::ports),
    field("selector", &core::k8s::K8sServiceSummary::selector),
    field("age", &core::k8s::K8sServiceSummary::age),
    field("hasSelector", &core::k8s::K8sServiceSummary::has_selector));

// Spells out the summary's keys again, since the detail is a struct of its own; a key changed in
// one must be changed in the other.
template <>
inline constexpr auto record<core::k8s::K8sServiceDetail> = record_def<core::k8s::K8sServiceDetail>(
    "K8sServiceDetail",
    field("name", &core::k8s::K8sServiceDetail::name),
    field("namespace", &core::k8s::K8sServiceDetail::ns),
    field("serviceType", &core::k8s::K8sServiceDetail::service_type),
    field("clusterIp", &core::k8s::K8sServiceDetail::cluster_ip),
    field("externalAddresses", &core::k8s::K8sServiceDetail::external_addresses),
    field("ports", &core::k8s::K8sServiceDetail::ports),
    field("selector", &core::k8s::K8sServiceDetail::selector),
    field("age", &core::k8s::K8sServiceDetail::age),
    field("hasSelector", &core::k8s::K8sServiceDetail::has_selector),
    field("events", &core::k8s::K8sServiceDetail::events));

template <>
inline constexpr auto record<core::k8s::K8sEndpointPort> = record_def<core::k8s::K8sEndpointPort>(
    "K8sEndpointPort",
    field("name", &core::k8s::K8sEndpointPort::name),
    field("port", &core::k8s::K8sEndpointPort::port),
    field("protocol", &core::k8s::K8sEndpointPort::protocol));

// The targetRef key carries a plain name here, not the nested object the cluster uses under that
// key.
template <>
inline constexpr auto record<core::k8s::K8sEndpointAddress> = record_def<core::k8s::K8sEndpointAddress>(
    "K8sEndpointAddress",
    field("ip", &core::k8s::K8sEndpointAddress::ip),
    field("ports", &core::k8s::K8sEndpointAddress::ports),
    field("targetRef", &core::k8s::K8sEndpointAddress::target_ref),
    field("targetRefKind", &core::k8s::K8sEndpointAddress::target_ref_kind),
    field("ready", &core::k8s::K8sEndpointAddress::ready));

template <>
inline constexpr auto record<core::k8s::K8sEndpointsSummary> = record_def<core::k8s::K8sEndpointsSummary>(
    "K8sEndpointsSummary",
    field("name", &core::k8s::K8sEndpointsSummary::name),
    field("namespace", &core::k8s::K8sEndpointsSummary::ns),
    field("serviceName", &core::k8s::K8sEndpointsSummary::service_name),
    field("addresses", &core::k8s::K8sEndpointsSummary::addresses),
    field("age", &core::k8s::K8sEndpointsSummary::age));

// The endpoints key holds a number in this record, while the cluster's slice has a list under it.
template <>
inline constexpr auto record<core::k8s::K8sEndpointSliceSummary> = record_def<core::k8s::K8sEndpointSliceSummary>(
    "K8sEndpointSliceSummary",
    field("name", &core::k8s::K8sEndpointSliceSummary::name),
    field("namespace", &core::k8s::K8sEndpointSliceSummary::ns),
    field("serviceName", &core::k8s::K8sEndpointSliceSummary::service_name),
    field("addressType", &core::k8s::K8sEndpointSliceSummary::address_type),
    field("endpoints", &core::k8s::K8sEndpointSliceSummary::endpoints),
    field("ready", &core::k8s::K8sEndpointSliceSummary::ready),
    field("notReady", &core::k8s::K8sEndpointSliceSummary::not_ready),
    field("ports", &core::k8s::K8sEndpointSliceSummary::ports),
    field("age", &core::k8s::K8sEndpointSliceSummary::age));

}  // namespace tidewharf::json

// Three list responses for the rows that are listed, then the records themselves. The service
// detail has no list response because it is fetched singly. The names are fully qualified, as the
// macro is expanded outside the namespaces.
#define TIDEWHARF_CORE_K8S_SERVICE_RECORDS(X) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sServiceSummary>) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sEndpointsSummary>) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sEndpointSliceSummary>) \
  X(tidewharf::core::k8s::K8sServicePort) \
  X(tidewharf::core::k8s::K8sServiceSummary) \
  X(tidewharf::core::k8s::K8sServiceDetail) \
  X(tidewharf::core::k8s::K8sEndpointPort) \
  X(tidewharf::core::k8s::K8sEndpointAddress) \
  X(tidewharf::core::k8s::K8sEndpointsSummary) \
  X(tidewharf::core::k8s::K8sEndpointSliceSummary)
TIDEWHARF_CORE_K8S_SERVICE_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

// Works on an empty object too, giving empty texts, no ports and no selector.
K8sServiceSummary summarize_service(const Field& service);
// The events must already be those of this service, as nothing here compares them with it.
K8sServiceDetail service_detail_from_k8s(const Field& service, const std::vector<Field>& events);
// One record for the whole object, however many subsets it has.
K8sEndpointsSummary summarize_endpoints(const Field& endpoints);
// Walks the endpoints once to count the ready ones.
K8sEndpointSliceSummary summarize_endpoint_slice(const Field& slice);
// Appends the text unless it is empty or already listed.
void push_distinct_address(std::vector<std::string>& addresses, const std::string& text);

}  // namespace tidewharf::core::k8s
