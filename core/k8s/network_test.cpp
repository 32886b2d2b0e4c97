/*
 * Checks how ingress and network policy objects become rows and details, and which pods a policy
 * selects. Each case parses a JSON object, wraps it in Field, runs one builder and hands the
 * result to expect_writers with the complete expected JSON, so an added or renamed member shows up
 * here. The pods are an argument of the policy builder, which lets these tests cover selection
 * without any cluster calls.
 */
#include "core/k8s/network.hpp"

#include <gtest/gtest.h>

#include "core/k8s/record_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

using testing::expect_writers;
using testing::parse;

TEST(IngressRow, RouteUrlsAndBackends) {
  // TLS decides scheme and ports. A tls entry with hosts covers exactly those, case included:
  // secure gets https, Secure stays on http. An entry without hosts covers every host, and an
  // empty tls list adds no 443. For backends a port number wins over a port name, so api:80
  // appears once although two paths lead to it. A load balancer hostname wins over its ip.
  const struct {
    const char* ingress;
    const char* row;
  } cases[] = {
      {R"({"metadata":{"name":"i"},"status":{"loadBalancer":{"ingress":[{"ip":"1.2.3.4","hostname":"lb.example"}]}}})",
       R"({"name":"i","namespace":"","class":null,"hosts":[],"backendTargets":[],"address":"lb.example","paths":[],"ports":"80","routeUrls":[],"age":"Unknown"})"},
      {R"({"spec":{"ingressClassName":"nginx","defaultBackend":{"service":{"name":"def"}},"rules":[
          {"host":"H","http":{"paths":[{"path":"/api","backend":{"service":{"name":"api","port":{"number":80,"name":"http"}}}},
                                       {"path":"","backend":{"service":{"name":"api","port":{"number":80}}}},
                                       {"path":"docs","backend":{"service":{"name":"web","port":{"name":"http"}}}},
                                       {"backend":{"resource":{"kind":"Bucket","name":"b"}}}]}},
          {"host":"H"},
          {"http":{"paths":[{"path":"/x","backend":{"resource":{"apiGroup":"g","kind":"K","name":"n"}}}]}}]}})",
       R"({"name":"","namespace":"","class":"nginx","hosts":["H","H"],"backendTargets":["def","api:80","web:http","Bucket/b:resource","g/K/n:resource"],)"
       R"("address":"","paths":["/api","","docs","/","/x"],"ports":"80","routeUrls":["http://H/","http://H/api","http://H/docs"],"age":"Unknown"})"},
      {R"({"spec":{"tls":[{"hosts":["secure"]}],"rules":[{"host":"secure"},{"host":"Secure"},{"host":"plain"}]}})",
       R"({"name":"","namespace":"","class":null,"hosts":["secure","Secure","plain"],"backendTargets":[],"address":"","paths":[],"ports":"80, 443",)"
       R"("routeUrls":["http://Secure/","http://plain/","https://secure/"],"age":"Unknown"})"},
      {R"({"spec":{"tls":[{"secretName":"wild"}],"rules":[{"host":"a"}]},"status":{"loadBalancer":{"ingress":[{"ip":"9.9.9.9"}]}}})",
       R"({"name":"","namespace":"","class":null,"hosts":["a"],"backendTargets":[],"address":"9.9.9.9","paths":[],"ports":"80, 443","routeUrls":["https://a/"],"age":"Unknown"})"},
      {R"({"spec":{"tls":[],"rules":[{"http":{"paths":[{"path":"/p"}]}}]},"status":{"loadBalancer":{"ingress":[{"ip":"9.9.9.9"}]}}})",
       R"({"name":"","namespace":"","class":null,"hosts":[],"backendTargets":[],"address":"9.9.9.9","paths":["/p"],"ports":"80","routeUrls":["http://9.9.9.9/p"],"age":"Unknown"})"},
  };
  for (const auto& c : cases) expect_writers(summarize_ingress(Field(parse(c.ingress))), c.row);
}

// A missing path becomes "/", the numeric port becomes text, and a rule without a host keeps its
// place with a null host. An empty defaultBackend object gives "", not null. The trailing {}
// argument is the event list.
TEST(IngressDetail, RulesTlsAndDefaultBackend) {
  expect_writers(ingress_detail_from_k8s(Field(parse(R"({"metadata":{"name":"i","labels":{"a":"b"}},"spec":{"defaultBackend":{},
      "rules":[{"host":"h","http":{"paths":[{"pathType":"Prefix","backend":{"service":{"name":"s","port":{"number":8080}}}}]}},{}],
      "tls":[{"hosts":["h"],"secretName":"cert"},{}]}})")), {}),
    R"({"name":"i","namespace":"","class":null,"rules":[{"host":"h","paths":[{"path":"/","pathType":"Prefix","serviceName":"s","servicePort":"8080"}]},)"
    R"({"host":null,"paths":[]}],"tls":[{"hosts":["h"],"secretName":"cert"},{"hosts":[],"secretName":null}],"defaultBackend":"",)"
    R"("labels":{"a":"b"},"annotations":{},"events":[],"createdAt":null,"age":"Unknown"})");
}

TEST(NetworkPolicy, RowsPeersPortsAndSelectedPods) {
  // Every pod carries app=web and tier=db, so the other traits decide: d fails on env=a, the
  // nameless pod is not counted and the last one lives in dev. That leaves a, b, c and e, hence
  // count 4 with three names and truncated set.
  const auto pods = parse(R"([
    {"metadata":{"name":"e","namespace":"prod","labels":{"app":"web","tier":"db"}}},
    {"metadata":{"name":"d","namespace":"prod","labels":{"app":"web","tier":"db","env":"a"}}},
    {"metadata":{"name":"c","namespace":"prod","labels":{"app":"web","tier":"db","env":"c"}}},
    {"metadata":{"name":"b","namespace":"prod","labels":{"app":"web","tier":"db"}}},
    {"metadata":{"name":"a","namespace":"prod","labels":{"app":"web","tier":"db"}}},
    {"metadata":{"namespace":"prod","labels":{"app":"web","tier":"db"}}},
    {"metadata":{"name":"other","namespace":"dev","labels":{"app":"web","tier":"db"}}}])");
  const std::vector<nlohmann::json> pod_list(pods.begin(), pods.end());
  // An empty rule means all peers and all ports, but explicit empty from and ports lists stay
  // empty. In the first peer the ipBlock next to the selectors is dropped from the text. A port
  // without protocol reads as TCP, and one without a number as "all". The egress rules are shown
  // even though policyTypes names just Ingress.
  const auto policy = parse(R"({"metadata":{"name":"p","namespace":"prod"},"spec":{
    "podSelector":{"matchLabels":{"tier":"db","app":"web"},"matchExpressions":[{"key":"env","operator":"NotIn","values":["a"]}]},
    "policyTypes":["Ingress"],
    "ingress":[{},{"from":[],"ports":[]},
      {"from":[{"namespaceSelector":{"matchLabels":{"team":"a"}},"podSelector":{"matchLabels":{"role":"api"}},"ipBlock":{"cidr":"1.0.0.0/8"}},
               {"ipBlock":{"cidr":"10.0.0.0/8","except":["10.1.0.0/16","10.2.0.0/16"]}},{"ipBlock":{"cidr":"10.0.0.0/8","except":[]}},{}],
       "ports":[{"port":80},{"protocol":"UDP","port":"dns"},{"protocol":"SCTP"}]}],
    "egress":[{"to":[{"podSelector":{}}]}]}})");
  expect_writers(summarize_network_policy(Field(policy), pod_list),
    R"j({"name":"p","namespace":"prod","podSelector":"pod:app=web,tier=db,env notin (a)","selectedPods":{"names":["a","b","c"],"count":4,"truncated":true},)j"
    R"("policyTypes":["Ingress"],"age":"Unknown","ingressRules":[{"peers":["all"],"ports":["all"]},{"peers":[],"ports":[]},)"
    R"({"peers":["ns:team=a;pod:role=api","ip:10.0.0.0/8 except 10.1.0.0/16,10.2.0.0/16","ip:10.0.0.0/8","all"],"ports":["TCP/80","UDP/dns","SCTP/all"]}],)"
    R"("egressRules":[{"peers":["pod:*"],"ports":["all"]}]})");
  // With neither spec nor namespace the selector still reads pod:*, yet the selection is null
  // although pods were passed in.
  expect_writers(summarize_network_policy(Field(parse(R"({"metadata":{"name":"q"}})")), pod_list),
    R"({"name":"q","namespace":"","podSelector":"pod:*","selectedPods":null,"policyTypes":[],"age":"Unknown","ingressRules":[],"egressRules":[]})");
  // An empty selector takes every named pod of its own namespace; no pod list gives null.
  const auto open = parse(R"({"metadata":{"name":"o","namespace":"prod"},"spec":{"podSelector":{},"egress":[{}]}})");
  // Here d counts too, as no expression excludes it; the nameless pod and the one in dev stay out.
  EXPECT_EQ(summarize_network_policy(Field(open), pod_list).selected_pods->count, 5u);
  EXPECT_FALSE(summarize_network_policy(Field(open), std::nullopt).selected_pods);
}

// The pod has label a=1 and no label b. NotIn accepts a missing key while In rejects it, In
// without values matches nothing, and Gt, although 1 is greater than 0, does not match.
TEST(NetworkPolicy, ExpressionMatching) {
  const auto pod = parse(R"({"metadata":{"namespace":"n","labels":{"a":"1"}}})");
  const struct {
    const char* selector;
    bool selects;
  } cases[] = {
      {R"({"matchExpressions":[{"key":"b","operator":"NotIn","values":["x"]}]})", true},
      {R"({"matchExpressions":[{"key":"b","operator":"In","values":["x"]}]})", false},
      {R"({"matchExpressions":[{"key":"a","operator":"In"}]})", false},
      {R"({"matchExpressions":[{"key":"a","operator":"Exists"}]})", true},
      {R"({"matchExpressions":[{"key":"a","operator":"DoesNotExist"}]})", false},
      {R"({"matchExpressions":[{"key":"a","operator":"Gt","values":["0"]}]})", false},
      {R"({"matchLabels":{"a":"2"}})", false},
      {R"({})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(policy_selects_pod(Field(pod), "n", Field(parse(c.selector))), c.selects) << c.selector;
  // The namespace is compared as well: an empty selector does not reach a pod of n from a policy
  // in m.
  EXPECT_FALSE(policy_selects_pod(Field(pod), "m", Field(parse("{}"))));
}

}  // namespace
}  // namespace tidewharf::core::k8s
