// Port-forwards through the Kubernetes API stand-in, with real clients
// (curl, dig, ss, plain sockets) on the local side and a loopback backend
// behind each pod that answers with the pod's name.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/k8s/api/kube_client.hpp"
#include "core/k8s/api/ws_channel.hpp"
#include "gui/commands/k8s/k8s_command_test_support.hpp"
#include "gui/commands/k8s/port_forward.hpp"
#include "gui/local_domain_proxy/proxy_test_support.hpp"
#include "gui/services/dns_test_support.hpp"
#include "gui/state/state_services.hpp"
#include "testing/kube_api/standin.hpp"
#include "testing/loopback_listener.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using nlohmann::json;
using local_domain_proxy::test_support::run_command;

const char* const kForwardCluster = "c1";

// Answers every connection with an HTTP reply naming the pod, or, in
// mirror mode, reads `mirror` bytes and sends them back.
class PodBackend {
 public:
  explicit PodBackend(std::string name, std::size_t mirror = 0)
      : name_(std::move(name)), mirror_(mirror), listener_(::tidewharf::testing::listen_on_loopback()) {
    thread_ = std::thread([this] { serve(); });
  }
  ~PodBackend() {
    stop_ = true;
    ::shutdown(listener_.fd, SHUT_RDWR);
    ::close(listener_.fd);
    thread_.join();
  }
  std::uint16_t port() const { return listener_.port; }

 private:
  void serve() {
    while (!stop_) {
      int fd = ::accept(listener_.fd, nullptr, nullptr);
      if (fd < 0) return;
      std::thread([this, fd] { answer(fd); }).detach();
    }
  }
  void answer(int fd) {
    std::string got;
    char buffer[65536];
    const std::size_t want = mirror_ ? mirror_ : 1;
    while (got.size() < want || (!mirror_ && got.find("\r\n\r\n") == std::string::npos)) {
      auto n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    std::string reply = mirror_ ? got
                                : "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(name_.size()) +
                                      "\r\nConnection: close\r\n\r\n" + name_;
    std::size_t sent = 0;
    while (sent < reply.size()) {
      auto n = ::write(fd, reply.data() + sent, reply.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }

  std::string name_;
  std::size_t mirror_;
  ::tidewharf::testing::LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string curl(std::uint16_t port) {
  return run_command("curl -s --max-time 10 http://127.0.0.1:" + std::to_string(port) + "/");
}

class K8sPortForwards : public test_support::K8sStandinSuite {
 protected:
  void SetUp() override {
    runtime_.ctx.state.k8s_forward_timing->backoff_unit = std::chrono::milliseconds(100);
    connect_standin(kForwardCluster);
    dns_port_ = services::test_support::unused_udp_port();
    ASSERT_EQ(runtime_.resolved_text("k8s_dns_set_config", {{"suffix", "k8s.local"}, {"port", dns_port_}}), "null");
    standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"shop"}})"));
  }
  void TearDown() override {
    for (const auto& f : forwards()) runtime_.resolved_text("k8s_stop_port_forward", {{"id", f["id"]}});
    EXPECT_TRUE(wait_until([] { return core::k8s::api::open_channel_sessions() == 0; }));
  }


  void seed_pod(const std::string& name, bool ready, const std::string& app = "web") {
    json pod = json::parse(R"({"apiVersion":"v1","kind":"Pod","metadata":{"namespace":"shop"},
      "spec":{"containers":[{"name":"main","image":"busybox","ports":[{"name":"web","containerPort":8080}]}]}})");
    pod["metadata"]["name"] = name;
    pod["metadata"]["labels"] = {{"app", app}};
    pod["status"] = {{"phase", "Running"},
                     {"conditions", {{{"type", "Ready"}, {"status", ready ? "True" : "False"}}}}};
    standin().seed(pod);
  }
  void delete_pod(const std::string& name) {
    auto remove = [](state::AppState state, std::string name) -> boost::asio::awaitable<unsigned> {
      auto client = co_await state::k8s_client_for_cluster(state, kForwardCluster);
      core::k8s::api::KubeRequest request{.method = "DELETE", .target = "/api/v1/namespaces/shop/pods/" + name};
      co_return (co_await client.send(std::move(request))).status;
    };
    EXPECT_LT(runtime_.run(remove(runtime_.ctx.state, name)), 300u);
  }
  // The pod's port 8080 reaches `backend`.
  void map_pod(const std::string& pod, const PodBackend& backend) {
    standin().api().forward_port("shop", pod, 8080, backend.port());
  }

  json forwards() { return json::parse(runtime_.resolved_text("k8s_list_port_forwards", json::object())); }
  json start(const std::string& command, json args) { return json::parse(runtime_.resolved_text(command, std::move(args))); }

  template <class Check>
  static bool wait_until(Check check, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!check()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  std::uint16_t dns_port_ = 0;
};

TEST_F(K8sPortForwards, PodForwardServesThePodByNameAndStopsCleanly) {
  seed_pod("web-1", true);
  PodBackend backend("web-1");
  map_pod("web-1", backend);
  const json info = start("k8s_start_port_forward", {{"clusterId", kForwardCluster}, {"namespace", "shop"},
                                                     {"podName", "web-1"}, {"localPort", 0}, {"remotePort", 8080}});
  const auto port = info["localPort"].get<std::uint16_t>();
  ASSERT_NE(port, 0);
  EXPECT_EQ(info["id"], "c1:shop:web-1:" + std::to_string(port));
  EXPECT_EQ(info["status"], "active");
  EXPECT_TRUE(info["labelSelector"].is_null());
  EXPECT_EQ(forwards(), json::array({info}));

  EXPECT_EQ(curl(port), "web-1");
  EXPECT_EQ(curl(port), "web-1");  // a session of its own per connection
  // Loopback only.
  const std::string listening = run_command("ss -Hltn sport = :" + std::to_string(port));
  EXPECT_NE(listening.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << listening;
  for (const char* any : {"0.0.0.0:", "*:", "[::]:"})
    EXPECT_EQ(listening.find(any + std::to_string(port)), std::string::npos) << listening;
  // The cluster DNS name answers while the forward runs.
  EXPECT_TRUE(services::test_support::answers(dns_port_, "web-1.shop.k8s.local"));

  // A bridge held open by a client that has not finished: the stop ends it.
  int held = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(held, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  ASSERT_EQ(::write(held, "GET", 3), 3);
  ASSERT_TRUE(wait_until([] { return core::k8s::api::open_channel_sessions() == 1; }));

  const auto stopped_at = std::chrono::steady_clock::now();
  EXPECT_EQ(runtime_.resolved_text("k8s_stop_port_forward", {{"id", info["id"]}}), "null");
  EXPECT_EQ(forwards(), json::array());
  EXPECT_TRUE(wait_until([&] { return !::tidewharf::testing::loopback_port_accepts(port); }, std::chrono::seconds(2)));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(2));
  EXPECT_TRUE(wait_until([] { return core::k8s::api::open_channel_sessions() == 0; }, std::chrono::seconds(2)));
  char byte;
  EXPECT_LE(::read(held, &byte, 1), 0);
  ::close(held);
  // The last name gone, the responder stops with it.
  const json dns = json::parse(runtime_.resolved_text("k8s_dns_get_status", json::object()));
  EXPECT_EQ(dns["running"], false);
  EXPECT_EQ(dns["records"], json::array());
  // Stopping again changes nothing.
  EXPECT_EQ(runtime_.resolved_text("k8s_stop_port_forward", {{"id", info["id"]}}), "null");
}

TEST_F(K8sPortForwards, OneMebibyteEachWay) {
  constexpr std::size_t kSize = 1 << 20;
  seed_pod("web-1", true);
  PodBackend backend("web-1", kSize);
  map_pod("web-1", backend);
  const json info = start("k8s_start_port_forward", {{"clusterId", kForwardCluster}, {"namespace", "shop"},
                                                     {"podName", "web-1"}, {"localPort", 0}, {"remotePort", 8080}});
  std::string sent(kSize, '\0');
  for (std::size_t i = 0; i < kSize; ++i) sent[i] = static_cast<char>((i * 131) >> 3);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(info["localPort"].get<std::uint16_t>());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  std::thread writer([&] {
    std::size_t at = 0;
    while (at < sent.size()) {
      auto n = ::write(fd, sent.data() + at, sent.size() - at);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  });
  std::string got;
  char buffer[65536];
  while (true) {
    auto n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  writer.join();
  ::close(fd);
  EXPECT_EQ(got.size(), kSize);
  EXPECT_TRUE(got == sent);
}

TEST_F(K8sPortForwards, BusyPortAndMissingPod) {
  auto held = ::tidewharf::testing::listen_on_loopback();
  const json refused = refusal("k8s_start_port_forward", {{"clusterId", kForwardCluster}, {"namespace", "shop"},
                                                          {"podName", "web-1"}, {"localPort", held.port},
                                                          {"remotePort", 8080}});
  ::close(held.fd);
  EXPECT_EQ(refused["type"], "IoError");
  EXPECT_EQ(refused["message"], "Address already in use");
  EXPECT_EQ(forwards(), json::array());
  EXPECT_EQ(json::parse(runtime_.resolved_text("k8s_dns_get_status", json::object()))["records"], json::array());
  EXPECT_EQ(refusal("k8s_start_port_forward", {{"clusterId", "nope"}, {"namespace", "shop"}, {"podName", "p"},
                                               {"localPort", 0}, {"remotePort", 1}})["type"],
            "ClusterNotFound");

  // A pod that is not there: the start succeeds, each connection is
  // accepted and closed.
  const json ghost = start("k8s_start_port_forward", {{"clusterId", kForwardCluster}, {"namespace", "shop"},
                                                      {"podName", "ghost"}, {"localPort", 0}, {"remotePort", 8080}});
  EXPECT_EQ(curl(ghost["localPort"].get<std::uint16_t>()), "");
  EXPECT_EQ(forwards().size(), 1u);
}

TEST_F(K8sPortForwards, ServiceAndDeploymentRefusals) {
  standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Service","metadata":{"name":"ext","namespace":"shop"},
    "spec":{"type":"ExternalName","externalName":"example.invalid"}})"));
  standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Service","metadata":{"name":"bare","namespace":"shop"},
    "spec":{"ports":[{"port":80}]}})"));
  standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Service","metadata":{"name":"idle","namespace":"shop"},
    "spec":{"selector":{"app":"idle"},"ports":[{"port":80}]}})"));
  standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Endpoints","metadata":{"name":"idle","namespace":"shop"},
    "subsets":[{"notReadyAddresses":[{"ip":"10.0.0.9","targetRef":{"kind":"Pod","name":"web-1"}}]}]})"));
  standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Service","metadata":{"name":"named","namespace":"shop"},
    "spec":{"selector":{"app":"web"},"ports":[{"port":80,"targetPort":"WEB"}]}})"));
  standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Endpoints","metadata":{"name":"named","namespace":"shop"},
    "subsets":[{"addresses":[{"ip":"10.0.0.1","targetRef":{"kind":"Pod","name":"web-1"}}]}]})"));
  standin().seed(json::parse(R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"odd","namespace":"shop"},
    "spec":{"selector":{"matchExpressions":[{"key":"app","operator":"in","values":["web"]}]},
    "template":{"metadata":{"labels":{"app":"web"}},"spec":{"containers":[{"name":"m","image":"b"}]}}}})"));
  standin().seed(json::parse(R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"idle","namespace":"shop"},
    "spec":{"selector":{"matchLabels":{"app":"idle"}},
    "template":{"metadata":{"labels":{"app":"idle"}},"spec":{"containers":[{"name":"m","image":"b"}]}}}})"));
  seed_pod("web-1", true);
  struct Case {
    const char* command;
    const char* key;
    const char* name;
    const char* type;
    const char* message;
  };
  const Case cases[] = {
      {"k8s_start_service_port_forward", "serviceName", "missing", "KubeClientError", nullptr},
      {"k8s_start_service_port_forward", "serviceName", "ext", "PortForwardFailed",
       "ExternalName Service does not support port forwarding"},
      {"k8s_start_service_port_forward", "serviceName", "bare", "PortForwardFailed",
       "Service without selector does not support port forwarding"},
      {"k8s_start_service_port_forward", "serviceName", "idle", "PortForwardFailed",
       "No ready endpoints found for Service"},
      {"k8s_start_service_port_forward", "serviceName", "named", "PortForwardFailed",
       "Could not resolve named port 'WEB' from pod 'web-1'"},
      {"k8s_start_deployment_port_forward", "deploymentName", "missing", "KubeClientError", nullptr},
      {"k8s_start_deployment_port_forward", "deploymentName", "odd", "PortForwardFailed",
       "Deployment has no usable selector"},
      {"k8s_start_deployment_port_forward", "deploymentName", "idle", "PortForwardFailed",
       "No running pod found for Deployment"},
  };
  for (const auto& c : cases) {
    const json error = refusal(c.command, {{"clusterId", kForwardCluster}, {"namespace", "shop"}, {c.key, c.name},
                                           {"localPort", 0}, {"remotePort", 80}});
    EXPECT_EQ(error["type"], c.type) << c.name;
    if (c.message) EXPECT_EQ(error["message"], c.message) << c.name;
  }
  EXPECT_EQ(forwards(), json::array());
}

TEST_F(K8sPortForwards, ServiceNamedPortAndDeploymentReconnectToAReplacement) {
  seed_pod("web-1", true);
  PodBackend first("web-1"), second("web-2");
  map_pod("web-1", first);
  map_pod("web-2", second);
  standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Service","metadata":{"name":"web","namespace":"shop"},
    "spec":{"selector":{"app":"web"},"ports":[{"port":80,"targetPort":"web"}]}})"));
  standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Endpoints","metadata":{"name":"web","namespace":"shop"},
    "subsets":[{"addresses":[{"ip":"10.0.0.1","targetRef":{"kind":"Pod","name":"web-1"}}]}]})"));
  standin().seed(json::parse(R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"web","namespace":"shop"},
    "spec":{"selector":{"matchLabels":{"app":"web"}},
    "template":{"metadata":{"labels":{"app":"web"}},"spec":{"containers":[{"name":"m","image":"b"}]}}}})"));

  const json svc = start("k8s_start_service_port_forward", {{"clusterId", kForwardCluster}, {"namespace", "shop"},
                                                            {"serviceName", "web"}, {"localPort", 0},
                                                            {"remotePort", 80}});
  EXPECT_EQ(svc["resolvedPort"], 8080);
  EXPECT_EQ(svc["labelSelector"], "app=web");
  EXPECT_EQ(svc["reconnectAttempts"], 0);
  EXPECT_EQ(curl(svc["localPort"].get<std::uint16_t>()), "web-1");

  const json deploy = start("k8s_start_deployment_port_forward",
                            {{"clusterId", kForwardCluster}, {"namespace", "shop"}, {"deploymentName", "web"},
                             {"localPort", 0}, {"remotePort", 8080}, {"maxRetries", nullptr}});
  EXPECT_EQ(deploy["podName"], "web-1");
  EXPECT_EQ(deploy["targetType"], "Deployment");
  const auto port = deploy["localPort"].get<std::uint16_t>();
  EXPECT_EQ(curl(port), "web-1");

  // The pod goes, its replacement is ready: the waiting connection is
  // served by the new pod, and so is every later one.
  delete_pod("web-1");
  seed_pod("web-2", true);
  EXPECT_EQ(curl(port), "web-2");
  json listed;
  for (const auto& f : forwards()) {
    if (f["id"] == deploy["id"]) listed = f;
  }
  EXPECT_EQ(listed["status"], "active");
  EXPECT_EQ(listed["podName"], "web-2");
  EXPECT_EQ(listed["reconnectAttempts"], 0);
  EXPECT_EQ(curl(port), "web-2");
}

// A pod list answered in a shape that is no pod list finds no pod: the
// deployment's start is refused, a service forward's reconnect gives up.
TEST_F(K8sPortForwards, APodListThatIsNoPodListFindsNoPod) {
  seed_pod("web-1", true);
  PodBackend backend("web-1");
  map_pod("web-1", backend);
  standin().seed(json::parse(R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"web","namespace":"shop"},
    "spec":{"selector":{"matchLabels":{"app":"web"}},
    "template":{"metadata":{"labels":{"app":"web"}},"spec":{"containers":[{"name":"m","image":"b"}]}}}})"));
  // The endpoints name a pod that is gone: the first connection reconnects.
  standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Service","metadata":{"name":"web","namespace":"shop"},
    "spec":{"selector":{"app":"web"},"ports":[{"port":80,"targetPort":8080}]}})"));
  standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Endpoints","metadata":{"name":"web","namespace":"shop"},
    "subsets":[{"addresses":[{"ip":"10.0.0.1","targetRef":{"kind":"Pod","name":"gone"}}]}]})"));
  const json service_args = {{"clusterId", kForwardCluster}, {"namespace", "shop"}, {"serviceName", "web"},
                             {"localPort", 0}, {"remotePort", 80}};
  auto record = [&](const json& f) {
    for (const auto& r : forwards()) {
      if (r["id"] == f["id"]) return r;
    }
    return json();
  };
  // As the server lists the pods, the reconnect finds web-1.
  const json control = start("k8s_start_service_port_forward", service_args);
  EXPECT_EQ(curl(control["localPort"].get<std::uint16_t>()), "web-1");
  runtime_.resolved_text("k8s_stop_port_forward", {{"id", control["id"]}});

  const std::string ready = R"("status":{"phase":"Running","conditions":[{"type":"Ready","status":"True"}]})";
  const std::string lists[] = {
      R"({"kind":"PodList","apiVersion":"v1","metadata":{},"items":[{)" + ready + "}]}",
      R"({"kind":"PodList","apiVersion":"v1","metadata":{},"items":[{"metadata":5,)" + ready + "}]}",
      R"({"kind":"PodList","apiVersion":"v1","metadata":{},"items":{"web-1":{"metadata":{"name":"web-1"},)" + ready +
          "}}}",
  };
  for (const auto& list : lists) {
    standin().clear_faults();
    ::tidewharf::testing::kube_api::Fault answered;
    answered.method = "GET";
    answered.path = "/api/v1/namespaces/shop/pods";
    answered.body = list;
    standin().add_fault(answered);
    const json refused = refusal("k8s_start_deployment_port_forward",
                                 {{"clusterId", kForwardCluster}, {"namespace", "shop"}, {"deploymentName", "web"},
                                  {"localPort", 0}, {"remotePort", 8080}});
    EXPECT_EQ(refused["type"], "PortForwardFailed") << list;
    EXPECT_EQ(refused["message"], "No running pod found for Deployment") << list;

    const json svc = start("k8s_start_service_port_forward", service_args);
    EXPECT_EQ(curl(svc["localPort"].get<std::uint16_t>()), "") << list;
    EXPECT_TRUE(wait_until([&] { return record(svc)["status"] == "disconnected"; })) << list;
    EXPECT_EQ(record(svc)["reconnectAttempts"], 3) << list;
    runtime_.resolved_text("k8s_stop_port_forward", {{"id", svc["id"]}});
  }
  standin().clear_faults();
}

TEST_F(K8sPortForwards, ReconnectGivesUpAndAStopEndsTheBackOff) {
  seed_pod("web-1", true);
  standin().seed(json::parse(R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"web","namespace":"shop"},
    "spec":{"selector":{"matchLabels":{"app":"web"}},
    "template":{"metadata":{"labels":{"app":"web"}},"spec":{"containers":[{"name":"m","image":"b"}]}}}})"));
  auto start_deploy = [&](std::optional<std::uint32_t> retries) {
    json args = {{"clusterId", kForwardCluster}, {"namespace", "shop"}, {"deploymentName", "web"},
                 {"localPort", 0}, {"remotePort", 8080}};
    if (retries) args["maxRetries"] = *retries;
    return start("k8s_start_deployment_port_forward", args);
  };
  runtime_.ctx.state.k8s_forward_timing->backoff_unit = std::chrono::seconds(30);
  const json slow = start_deploy(std::nullopt);
  runtime_.ctx.state.k8s_forward_timing->backoff_unit = std::chrono::milliseconds(100);
  const json three = start_deploy(std::nullopt);
  const json none = start_deploy(0);
  delete_pod("web-1");
  seed_pod("web-1b", false);  // matches, but not ready

  auto record = [&](const json& f) {
    for (const auto& r : forwards()) {
      if (r["id"] == f["id"]) return r;
    }
    return json();
  };
  // maxRetries 0: given up at once.
  EXPECT_EQ(curl(none["localPort"].get<std::uint16_t>()), "");
  EXPECT_EQ(record(none)["status"], "disconnected");
  EXPECT_EQ(record(none)["reconnectAttempts"], 0);

  // Three attempts, each seen while it waits, then given up.
  std::thread client([&] { curl(three["localPort"].get<std::uint16_t>()); });
  std::vector<std::uint32_t> seen;
  ASSERT_TRUE(wait_until([&] {
    const json r = record(three);
    if (r["status"] == "reconnecting" && (seen.empty() || seen.back() != r["reconnectAttempts"]))
      seen.push_back(r["reconnectAttempts"].get<std::uint32_t>());
    return r["status"] == "disconnected";
  }));
  client.join();
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(record(three)["reconnectAttempts"], 3);

  // A stop during a back-off ends it at once and frees the port.
  const auto slow_port = slow["localPort"].get<std::uint16_t>();
  std::thread waiting([&] { curl(slow_port); });
  ASSERT_TRUE(wait_until([&] { return record(slow)["status"] == "reconnecting"; }));
  const auto stopped_at = std::chrono::steady_clock::now();
  runtime_.resolved_text("k8s_stop_port_forward", {{"id", slow["id"]}});
  EXPECT_TRUE(record(slow).is_null());
  EXPECT_TRUE(wait_until([&] { return !::tidewharf::testing::loopback_port_accepts(slow_port); },
                         std::chrono::seconds(2)));
  waiting.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(3));
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
