#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "testing/kube_api/kubectl_fixture.hpp"

namespace tidewharf::testing::kube_api {
namespace {

using ::testing::HasSubstr;

using KubectlTransport = KubectlTest;

TEST_F(KubectlTransport, RequestLogNamesUsersButNeverTokens) {
  kubectl_ok({"get", "pods", "-l", "app=web"});
  kubectl_ok({"get", "ns", "default"}, "cert");
  // These flags keep the loop honest: if no request matched a path, the checks inside it would not
  // run and the test would pass without having tested anything.
  bool listed = false, by_cert = false;
  for (const auto& r : standin_.requests()) {
    // Searches the whole serialized record, so a token in any of its fields is found, not just one
    // in auth.
    EXPECT_EQ(to_json(r).dump().find(standin_.admin_token()), std::string::npos);
    if (r.method == "GET" && r.path == "/api/v1/namespaces/default/pods") {
      listed = true;
      // The query is logged as it was sent, still percent-encoded, so the expected text has %3D
      // and not "=".
      EXPECT_THAT(r.query, HasSubstr("labelSelector=app%3Dweb"));
      EXPECT_THAT(r.accept, HasSubstr("as=Table"));
      EXPECT_EQ(r.user, "admin");
      EXPECT_EQ(r.auth, "token");
      EXPECT_EQ(r.status, 200);
    }
    if (r.path == "/api/v1/namespaces/default") {
      by_cert = true;
      EXPECT_EQ(r.user, "cert-user");
      EXPECT_EQ(r.auth, "certificate");
    }
  }
  EXPECT_TRUE(listed);
  EXPECT_TRUE(by_cert);
  EXPECT_GE(standin_.highest_in_flight(), 1);
}

TEST_F(KubectlTransport, UncleanPathsAreRedirectedAndEscapesDecoded) {
  // Cleaning merges the double slash, drops "." and lets ".." cancel "x", which leaves
  // /api/v1/namespaces/ with its final slash. kubectl follows the redirect, so the parsed list is
  // the second answer; the log must hold both requests.
  auto list = nlohmann::json::parse(kubectl_ok({"get", "--raw", "/api//v1/./namespaces/x/../"}));
  EXPECT_EQ(list["kind"], "NamespaceList");
  std::vector<std::pair<std::string, int>> seen;
  for (const auto& r : standin_.requests()) seen.emplace_back(r.path, r.status);
  EXPECT_THAT(seen,
              ::testing::Contains(std::pair<std::string, int>{"/api//v1/./namespaces/x/../", 301}));
  EXPECT_THAT(seen, ::testing::Contains(std::pair<std::string, int>{"/api/v1/namespaces/", 200}));
  // "%2F" is a "/" by the time the path is routed.
  auto escaped =
      nlohmann::json::parse(kubectl_ok({"get", "--raw", "/api%2Fv1%2Fnamespaces%2Fdefault"}));
  EXPECT_EQ(escaped["metadata"]["name"], "default");
}

TEST_F(KubectlTransport, ScriptedFaults) {
  standin_.seed(pod("default", "web"));
  const std::string pods = "/api/v1/namespaces/default/pods";
  struct Case {
    Fault fault;
    std::string error;
  };
  // An empty error means the command must succeed despite the fault. The faults name the pod
  // list's path, so the discovery requests kubectl makes on other paths go through untouched.
  const std::vector<Case> cases = {
      {{.path = pods, .status = 503, .message = "busy right now", .times = 1}, "busy right now"},
      {{.path = pods, .bad_json = true, .times = 1}, "error: unexpected end of JSON input"},
      {{.path = pods, .cut_after = 10, .times = 1}, "unexpected EOF"},
      // A closed connection that had carried a request before is tried again.
      {{.path = pods, .close = true, .times = 1}, ""},
      {{.method = "GET", .path = "/api/v1/namespaces/default/pods*", .delay_ms = 300, .times = 1},
       ""},
  };
  for (const auto& c : cases) {
    standin_.add_fault(c.fault);
    auto run = kubectl({"get", "pods", "-o", "name"});
    if (c.error.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.err;
    } else {
      EXPECT_NE(run.exit_code, 0) << c.error;
      EXPECT_THAT(run.err, HasSubstr(c.error));
    }
    // With times = 1 the command above must have used the fault up. A plain read of the same path
    // has to work again, otherwise the fault would leak into the next case.
    EXPECT_EQ(kubectl({"get", "--raw", pods}).exit_code, 0)
        << "a fault taken once stays: " << c.error;
  }
  standin_.add_fault({.path = pods, .watch_events = 1});
  // Two pods are now stored, so a watch without a version has two events to send at once. Events
  // come one to a line, and a single newline shows that the stream was cut after the first.
  standin_.seed(pod("default", "other"));
  auto cut = kubectl_ok({"get", "--raw", pods + "?watch=1"});
  EXPECT_EQ(std::count(cut.begin(), cut.end(), '\n'), 1) << cut;
}

TEST_F(KubectlTransport, ExecPluginAndProxy) {
  for (const char* way : {"exec-v1beta1"}) {
    EXPECT_EQ(kubectl_ok({"get", "ns", "default", "-o", "name"}, way), "namespace/default\n");
  }
  int runs = standin_.exec_plugin_runs();
  EXPECT_GE(runs, 1);
  // The command after this has to fetch the new token through the plugin, so it must succeed and
  // the run count must rise above the one saved before.
  standin_.rotate_exec_token();
  EXPECT_EQ(kubectl_ok({"get", "ns", "default", "-o", "name"}, "exec-v1beta1"),
            "namespace/default\n");
  EXPECT_GT(standin_.exec_plugin_runs(), runs);
  bool by_exec = false;
  for (const auto& r : standin_.requests())
    by_exec = by_exec || (r.auth == "exec" && r.user == "exec-user");
  EXPECT_TRUE(by_exec);

  EXPECT_EQ(kubectl_ok({"get", "ns", "default", "-o", "name"}, "proxy"), "namespace/default\n");
  // The proxy records the host and port it was asked to reach, which proves that the request went
  // through it and not straight to the server.
  EXPECT_THAT(standin_.proxy_targets(),
              ::testing::Contains("127.0.0.1:" + std::to_string(standin_.port())));
}

}  // namespace
}  // namespace tidewharf::testing::kube_api
