#include "core/k8s/api/kube_client.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/k8s/api/exec_credential.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api/resource_calls.hpp"
#include "testing/kube_api/standin_client.hpp"
#include "testing/scoped_env.hpp"

#include <fstream>

namespace tidewharf::core::k8s::api {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using tidewharf::testing::ScopedEnv;

const ResourceType kNamespaces{"", "v1", "namespaces", false};
const ResourceType kSecrets{"", "v1", "secrets", true};

using KubeClientTest = tidewharf::testing::kube_api::StandinTest;

TEST_F(KubeClientTest, EveryCredentialKindLogsIn) {
  struct Case {
    const char* way;
    const char* user;
    const char* auth;
  } cases[] = {
      {"token", "admin", "token"},          {"token-data", "admin", "token"},
      {"cert", "cert-user", "certificate"}, {"cert-data", "cert-user", "certificate"},
      {"tls-server-name", "admin", "token"}, {"insecure", "admin", "token"},
      {"split-cluster:split-user", "admin", "token"}, {"exec-v1", "exec-user", "exec"},
      {"exec-v1beta1", "exec-user", "exec"},
  };
  for (const auto& c : cases) {
    standin().clear_requests();
    auto list = run(list_objects(client(c.way), kNamespaces, std::nullopt, {}));
    EXPECT_FALSE(list["items"].empty()) << c.way;
    auto log = standin().requests();
    ASSERT_EQ(log.size(), 1u) << c.way;
    EXPECT_EQ(log[0].user, c.user) << c.way;
    EXPECT_EQ(log[0].auth, c.auth) << c.way;
  }
}

TEST_F(KubeClientTest, BasicLoginImpersonationAndTokenFileAreSent) {
  // The stand-in knows no basic login: the request is refused, as it was sent.
  ClientConfig config = config_for("token");
  config.token.reset();
  config.username = "u";
  config.password = "p";
  EXPECT_EQ(error_of(list_objects(client(config), kNamespaces, std::nullopt, {})).http_code(), 401u);
  // A token file is read at each request.
  tidewharf::testing::TempDir dir;
  standin().add_token("from-file", "filer", {"g"});
  {
    std::ofstream(dir / "token") << "from-file\n";
  }
  config = config_for("token");
  config.token.reset();
  config.token_file = dir / "token";
  standin().clear_requests();
  run(list_objects(client(config), kNamespaces, std::nullopt, {}));
  EXPECT_EQ(standin().requests().at(0).user, "filer");

  // The kubeconfig's as and as-groups go out as impersonation headers, the
  // groups in their order.
  auto impersonating = nlohmann::json::parse(tidewharf::testing::read_file(standin().kubeconfig("token")));
  for (auto& user : impersonating["users"]) {
    user["user"]["as"] = "viewer";
    user["user"]["as-groups"] = {"ops", "dev"};
  }
  std::ofstream(dir / "as.json") << impersonating.dump();
  auto loaded = read_kubeconfig({dir / "as.json"});
  ASSERT_TRUE(loaded);
  standin().clear_requests();
  run(list_objects(client(client_config(*loaded, "standin")), kNamespaces, std::nullopt, {}));
  const auto sent = standin().requests().at(0);
  EXPECT_EQ(sent.impersonate_user, "viewer");
  EXPECT_EQ(sent.impersonate_groups, (std::vector<std::string>{"ops", "dev"}));
  EXPECT_EQ(sent.user, "admin") << "the login itself is the token's";
}

TEST_F(KubeClientTest, ServerCertificateChecks) {
  auto wrong_ca = error_of(list_objects(client("wrong-ca"), kNamespaces, std::nullopt, {}));
  EXPECT_EQ(wrong_ca.kind(), KubeError::Kind::Transport);
  EXPECT_THAT(wrong_ca.what(), HasSubstr("TLS handshake"));
  ClientConfig named = config_for("token");
  named.tls_server_name = "not-the-server.test";
  EXPECT_EQ(error_of(list_objects(client(named), kNamespaces, std::nullopt, {})).kind(), KubeError::Kind::Transport);
  EXPECT_TRUE(standin().requests().empty());
}

TEST_F(KubeClientTest, ErrorStatusesAndUnreadableBodies) {
  auto missing = error_of(get_object(client(), kSecrets, "default", "nope"));
  EXPECT_EQ(missing.kind(), KubeError::Kind::Api);
  EXPECT_EQ(missing.http_code(), 404u);
  EXPECT_THAT(missing.what(), HasSubstr("ApiError: secrets \"nope\" not found: NotFound ("));
  EXPECT_EQ(error_of(get_object(client("wrong-token"), kSecrets, "default", "x")).http_code(), 401u);

  standin().seed({{"apiVersion", "v1"}, {"kind", "Secret"},
                  {"metadata", {{"name", "s"}, {"namespace", "default"}}},
                  {"data", {{"password", "c2VjcmV0LXZhbHVlLXNob3VsZC1ub3Qtc2hvdw=="}}}});
  namespace ka = tidewharf::testing::kube_api;
  ka::Fault cut;
  cut.path = "/api/v1/namespaces/default/secrets/s";
  cut.cut_after = 60;
  standin().add_fault(cut);
  auto partial = error_of(get_object(client(), kSecrets, "default", "s"));
  EXPECT_EQ(partial.kind(), KubeError::Kind::Transport);
  EXPECT_THAT(partial.what(), Not(HasSubstr("c2Vj")));
  standin().clear_faults();
  ka::Fault bad;
  bad.path = cut.path;
  bad.bad_json = true;
  standin().add_fault(bad);
  auto undecodable = error_of(get_object(client(), kSecrets, "default", "s"));
  EXPECT_EQ(undecodable.kind(), KubeError::Kind::Decode);
  EXPECT_THAT(undecodable.what(), HasSubstr(" at line "));
}

TEST_F(KubeClientTest, StalledRouteTimesOut) {
  namespace ka = tidewharf::testing::kube_api;
  ka::Fault stall;
  stall.path = "/api/v1/namespaces";
  stall.stall = true;
  standin().add_fault(stall);
  ClientConfig config = config_for("token");
  config.io_timeout = std::chrono::milliseconds(300);
  EXPECT_EQ(error_of(list_objects(client(config), kNamespaces, std::nullopt, {})).kind(), KubeError::Kind::Timeout);
}

TEST_F(KubeClientTest, ExpiredExecCredentialIsRenewedOnceAfter401) {
  KubeClient exec = client("exec-v1");
  int runs = standin().exec_plugin_runs();
  run(list_objects(exec, kNamespaces, std::nullopt, {}));
  run(list_objects(exec, kNamespaces, std::nullopt, {}));
  EXPECT_EQ(standin().exec_plugin_runs(), runs) << "kept until it expires";
  standin().rotate_exec_token();
  standin().clear_requests();
  run(list_objects(exec, kNamespaces, std::nullopt, {}));
  EXPECT_EQ(standin().exec_plugin_runs(), runs + 1);
  auto log = standin().requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].status, 401);
  EXPECT_EQ(log[1].status, 200);
}

TEST_F(KubeClientTest, FailingExecPluginFailsTheConnect) {
  ClientConfig config = config_for("exec-v1");
  config.exec->args = {"v9"};  // the plugin exits 1 for a version it does not know
  try {
    client(config);
    ADD_FAILURE();
  } catch (const KubeError& e) {
    EXPECT_EQ(e.kind(), KubeError::Kind::Auth);
    EXPECT_THAT(e.what(), HasSubstr("failed with exit code 1"));
  }
  EXPECT_EQ(read_exec_credential(R"({"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1","status":{"token":"t"}})",
                                 "client.authentication.k8s.io/v1")
                .token,
            "t");
  for (const char* bad : {"token=abc-secret", R"({"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1beta1","status":{"token":"abc-secret"}})"}) {
    try {
      read_exec_credential(bad, "client.authentication.k8s.io/v1");
      ADD_FAILURE() << bad;
    } catch (const KubeError& e) {
      EXPECT_THAT(e.what(), Not(HasSubstr("abc-secret")));
    }
  }
}

TEST_F(KubeClientTest, ProxiesAndTheirExceptions) {
  run(list_objects(client("proxy"), kNamespaces, std::nullopt, {}));
  EXPECT_EQ(standin().proxy_targets().size(), 1u);
  // The environment's proxy is not used for a loopback server.
  ScopedEnv env("HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(standin().proxy_port()));
  run(list_objects(client("token"), kNamespaces, std::nullopt, {}));
  EXPECT_EQ(standin().proxy_targets().size(), 1u);
}

TEST_F(KubeClientTest, CopiesShareKeptAliveConnections) {
  KubeClient first = client();
  KubeClient copy = first;
  run(list_objects(first, kNamespaces, std::nullopt, {}));
  run(list_objects(copy, kNamespaces, std::nullopt, {}));
  auto log = standin().requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].connection, log[1].connection);
  // A new client opens its own.
  run(list_objects(client(), kNamespaces, std::nullopt, {}));
  EXPECT_NE(standin().requests().back().connection, log[0].connection);
}

TEST_F(KubeClientTest, DroppedCallLeavesNoConnectionBehind) {
  namespace ka = tidewharf::testing::kube_api;
  ka::Fault stall;
  stall.path = "/api/v1/namespaces";
  stall.stall = true;
  stall.times = 1;
  standin().add_fault(stall);
  KubeClient kube = client();
  boost::asio::cancellation_signal drop;
  std::exception_ptr ended;
  boost::asio::co_spawn(io_, list_objects(kube, kNamespaces, std::nullopt, {}),
                        boost::asio::bind_cancellation_slot(drop.slot(), [&](std::exception_ptr e, nlohmann::json) {
                          ended = e;
                        }));
  io_.restart();
  while (standin().requests().empty()) io_.run_for(std::chrono::milliseconds(20));
  drop.emit(boost::asio::cancellation_type::terminal);
  io_.run();
  ASSERT_TRUE(ended);
  // The next call gets its own answer on a connection of its own, not the
  // half-read one of the dropped call.
  auto list = run(list_objects(kube, kNamespaces, std::nullopt, {}));
  EXPECT_FALSE(list["items"].empty());
  auto log = standin().requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].connection, log[1].connection);
}

TEST_F(KubeClientTest, VerbsSendWhatTheServerExpects) {
  const ResourceType config_maps{"", "v1", "configmaps", true};
  standin().seed({{"apiVersion", "v1"}, {"kind", "ConfigMap"},
                  {"metadata", {{"name", "l"}, {"namespace", "default"}, {"labels", {{"app", "a b"}}}}}});
  KubeClient kube = client();
  nlohmann::json map = {{"apiVersion", "v1"}, {"kind", "ConfigMap"},
                        {"metadata", {{"name", "m"}, {"labels", {{"app", "a b"}}}}}, {"data", {{"k", "1"}}}};
  run(create_object(kube, config_maps, "default", map, {.field_manager = "tidewharf"}));
  map["data"]["k"] = "2";
  map["metadata"]["resourceVersion"] = run(get_object(kube, config_maps, "default", "m"))["metadata"]["resourceVersion"];
  run(replace_object(kube, config_maps, "default", "m", map));
  run(patch_object(kube, config_maps, "default", "m", PatchKind::Merge, R"({"data":{"j":"3"}})"));
  run(patch_object(kube, config_maps, "default", "m", PatchKind::Apply,
                   R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"m"},"data":{"a":"4"}})",
                   {.field_manager = "tidewharf", .force = true, .dry_run = true}));
  ListParams selected;
  selected.label_selector = "app=a b";
  selected.limit = 1;
  auto page = run(list_objects(kube, config_maps, "default", selected));
  std::string token = page["metadata"].value("continue", "");
  ASSERT_FALSE(token.empty());
  auto next = run(list_objects(kube, config_maps, "default", selected, token));
  EXPECT_EQ(next["items"].size(), 1u);
  auto gone = run(delete_object(kube, config_maps, "default", "m", {.propagation_policy = "Background"}));
  EXPECT_TRUE(gone.is_object());
  auto groups = run(discovery_root(kube, true));
  EXPECT_EQ(groups["kind"], "APIGroupList");
  EXPECT_EQ(run(discovery(kube, "apps", "v1"))["groupVersion"], "apps/v1");

  std::vector<std::string> sent;
  for (const auto& r : standin().requests())
    sent.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query) + " " + r.content_type);
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "POST /api/v1/namespaces/default/configmaps?fieldManager=tidewharf application/json",
                      "GET /api/v1/namespaces/default/configmaps/m ",
                      "PUT /api/v1/namespaces/default/configmaps/m application/json",
                      "PATCH /api/v1/namespaces/default/configmaps/m application/merge-patch+json",
                      "PATCH /api/v1/namespaces/default/configmaps/m?dryRun=All&fieldManager=tidewharf&force=true "
                      "application/apply-patch+yaml",
                      "GET /api/v1/namespaces/default/configmaps?labelSelector=app%3Da%20b&limit=1 ",
                      "GET /api/v1/namespaces/default/configmaps?labelSelector=app%3Da%20b&limit=1&continue=" +
                          percent_encode(token) + " ",
                      "DELETE /api/v1/namespaces/default/configmaps/m application/json",
                      "GET /apis ",
                      "GET /apis/apps/v1 ",
                  }));
  // A delete sends only the options that were set, nothing the server would read as a type check.
  for (const auto& r : standin().requests())
    if (r.method == "DELETE")
      EXPECT_EQ(nlohmann::json::parse(r.body), (nlohmann::json{{"propagationPolicy", "Background"}}));
  EXPECT_EQ(error_of(patch_object(kube, config_maps, "default", "m", PatchKind::Apply, "{}")).kind(),
            KubeError::Kind::BuildRequest);
}

TEST_F(KubeClientTest, ChunkedBodiesReadAsTheyCome) {
  KubeClient kube = client();
  std::string first = run([](KubeClient k) -> boost::asio::awaitable<std::string> {
    KubeRequest watch{"GET", "/api/v1/namespaces?watch=true"};
    KubeBodyStream body = co_await k.stream(std::move(watch));
    auto piece = co_await body.next();
    co_return piece.value_or("");
  }(kube));
  EXPECT_THAT(first, HasSubstr("\"type\":\"ADDED\""));
}

}  // namespace
}  // namespace tidewharf::core::k8s::api
