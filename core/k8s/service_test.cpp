/*
 * Checks the JSON written for the service, endpoints and slice records. Most cases parse a small
 * cluster object, run its builder and compare the written record with a literal text. That covers
 * the builders' defaults and the JSON keys together, so a renamed key fails here as well as a
 * wrong value. The fixtures carry no creation time, which is why the expected age is "Unknown".
 */
#include "core/k8s/service.hpp"

#include <gtest/gtest.h>

#include "core/k8s/record_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

using testing::expect_writers;
using testing::parse;

// The first row is a full load balancer whose IP repeats an external IP, so A is expected once.
// Its ports show a numeric, a named and a missing target port. The second has no spec, and its
// blank load balancer IP must not be listed. The third has an external name and an empty selector,
// which must not count as having one.
TEST(ServiceRow, Fixtures) {
  const struct {
    const char* service;
    const char* row;
  } cases[] = {
      {R"({"metadata":{"name":"lb","namespace":"n"},"spec":{"type":"LoadBalancer","clusterIP":"10.0.0.1","externalIPs":["A"],"selector":{"app":"web"},
          "ports":[{"name":"http","port":80,"targetPort":8080,"nodePort":30080},{"port":443,"targetPort":"https"},{"port":53,"protocol":"UDP"}]},
          "status":{"loadBalancer":{"ingress":[{"ip":"A","hostname":"H"}]}}})",
       R"({"name":"lb","namespace":"n","serviceType":"LoadBalancer","clusterIp":"10.0.0.1","externalAddresses":["A","H"],"ports":[)"
       R"({"name":"http","protocol":"TCP","port":80,"targetPort":"8080","nodePort":30080},)"
       R"({"name":null,"protocol":"TCP","port":443,"targetPort":"https","nodePort":null},)"
       R"({"name":null,"protocol":"UDP","port":53,"targetPort":"","nodePort":null}],"selector":{"app":"web"},"age":"Unknown","hasSelector":true})"},
      {R"({"status":{"loadBalancer":{"ingress":[{"hostname":"h"},{"ip":""}]}}})",
       R"({"name":"","namespace":"","serviceType":"ClusterIP","clusterIp":"","externalAddresses":["h"],"ports":[],"selector":{},"age":"Unknown","hasSelector":false})"},
      {R"({"spec":{"type":"ExternalName","externalName":"E","selector":{}}})",
       R"({"name":"","namespace":"","serviceType":"ExternalName","clusterIp":"","externalAddresses":["E"],"ports":[],"selector":{},"age":"Unknown","hasSelector":false})"},
  };
  // The row builder and the writers are tested in one step, against the whole text and not single
  // fields.
  for (const auto& c : cases) expect_writers(summarize_service(Field(parse(c.service))), c.row);
  const auto events = parse(R"([{"reason":"r"}])");
  // An empty service is enough here, as only the passing on of the event is checked; the shared
  // members are covered by the rows above.
  EXPECT_EQ(service_detail_from_k8s(Field(parse("{}")), {Field(events[0])}).events.size(), 1u);
}

// Two subsets show that ports stay with their own subset: a1, a2 and the not-ready a3 carry port
// 80, while b1 has an empty list. Only a1 has a target reference, so the others must give null for
// both its name and kind.
TEST(Endpoints, AddressesWithTheirSubsetsPorts) {
  expect_writers(summarize_endpoints(Field(parse(R"({"metadata":{"name":"web"},"subsets":[
      {"addresses":[{"ip":"a1","targetRef":{"kind":"Pod","name":"P"}},{"ip":"a2"}],"notReadyAddresses":[{"ip":"a3"}],"ports":[{"port":80,"name":"http"}]},
      {"addresses":[{"ip":"b1"}]}]})"))),
    R"({"name":"web","namespace":"","serviceName":"web","addresses":[)"
    R"({"ip":"a1","ports":[{"name":"http","port":80,"protocol":"TCP"}],"targetRef":"P","targetRefKind":"Pod","ready":true},)"
    R"({"ip":"a2","ports":[{"name":"http","port":80,"protocol":"TCP"}],"targetRef":null,"targetRefKind":null,"ready":true},)"
    R"({"ip":"a3","ports":[{"name":"http","port":80,"protocol":"TCP"}],"targetRef":null,"targetRefKind":null,"ready":false},)"
    R"({"ip":"b1","ports":[],"targetRef":null,"targetRefKind":null,"ready":true}],"age":"Unknown"})");
  // Without metadata the name is an empty text but the service name is null, since only the latter
  // is optional.
  expect_writers(summarize_endpoints(Field(parse("{}"))),
                 R"({"name":"","namespace":"","serviceName":null,"addresses":[],"age":"Unknown"})");
}

// One endpoint is ready, one has empty conditions and one is not ready, so the counts are 3, 2 and
// 1. The port without a number is written as 0.
TEST(EndpointSlice, ReadinessCounts) {
  expect_writers(summarize_endpoint_slice(Field(parse(R"({"metadata":{"name":"s","labels":{"kubernetes.io/service-name":"web"}},"addressType":"IPv4",
      "endpoints":[{"conditions":{"ready":true}},{"conditions":{}},{"conditions":{"ready":false}}],"ports":[{"name":"p","protocol":"UDP"}]})"))),
    R"({"name":"s","namespace":"","serviceName":"web","addressType":"IPv4","endpoints":3,"ready":2,"notReady":1,)"
    R"("ports":[{"name":"p","port":0,"protocol":"UDP"}],"age":"Unknown"})");
  // An empty service label must come out as null, the same as a missing label, and a slice without
  // endpoints has all three counts at 0.
  expect_writers(summarize_endpoint_slice(Field(parse(R"({"metadata":{"labels":{"kubernetes.io/service-name":""}}})"))),
    R"({"name":"","namespace":"","serviceName":null,"addressType":"","endpoints":0,"ready":0,"notReady":0,"ports":[],"age":"Unknown"})");
}

}  // namespace
}  // namespace tidewharf::core::k8s
