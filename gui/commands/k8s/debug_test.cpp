// Debug presets, the launch configuration and container ports as tables;
// debug sessions through the Kubernetes API stand-in.

#include "gui/commands/k8s/debug.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "gui/commands/k8s/k8s_command_test_support.hpp"
#include "gui/services/dns_test_support.hpp"
#include "testing/kube_api/standin.hpp"
#include "testing/loopback_listener.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using nlohmann::json;

// Covers both ways to a preset: the exact built-in names with an arbitrary port, and other names
// whose type comes from the port.
TEST(DebugPresets, NamesPortsAndTypes) {
  struct Case {
    const char* name;
    std::uint16_t port;
    const char* protocol;
    const char* type;
  };
  // The lower-case names differ from the built-in ones only slightly, to show that the match is
  // exact. "python (debugpy)" appears with two ports, so its type can only have come from the
  // port: debugpy for 5678, node for 9229.
  const Case cases[] = {
      {"Go (Delve)", 40000, "DAP", "go"},          {"Node.js", 9229, "Inspector", "node"},
      {"Python (debugpy)", 1, "DAP", "debugpy"},   {"go", 2345, "Custom", "go"},
      {"python (debugpy)", 5678, "Custom", "debugpy"}, {"python (debugpy)", 9229, "Custom", "node"},
      {"", 8080, "Custom", "node"},                {"x", 0, "Custom", "node"},
  };
  for (const auto& c : cases) {
    const auto preset = debug_preset_by_name(c.name, c.port, "/src");
    EXPECT_EQ(preset, (K8sDebugPreset{c.name, c.port, c.protocol, c.type, "/src"})) << c.name;
  }
}

// Compares the whole text, which fixes the sorted keys, the two-space indent and the absence of a
// final newline.
TEST(DebugPresets, LaunchConfigurationText) {
  const auto go = debug_preset_by_name("Go (Delve)", 2345, "/app");
  EXPECT_EQ(build_debug_launch_config(go, 2345, "api-0", "dev"),
            "{\n"
            "  \"configurations\": [\n"
            "    {\n"
            "      \"localRoot\": \"${workspaceFolder}\",\n"
            "      \"name\": \"K8s Debug: api-0 (dev)\",\n"
            "      \"port\": 2345,\n"
            "      \"remoteRoot\": \"/app\",\n"
            "      \"request\": \"attach\",\n"
            "      \"type\": \"go\"\n"
            "    }\n"
            "  ],\n"
            "  \"version\": \"0.2.0\"\n"
            "}");
  // Backslashes and quotes must be escaped, while the two bytes of the accented letter must pass
  // through unescaped. Parsing the text again has to give the original path.
  const auto odd = debug_preset_by_name("x", 1, "C:\\src \"q\" \xc3\xa9");
  const std::string text = build_debug_launch_config(odd, 1, "p\"0", "n\xc3\xa9");
  // The literal is in pieces because a raw string does not process \xc3\xa9; those bytes have to
  // come from an ordinary literal between the raw ones.
  EXPECT_NE(text.find(R"("remoteRoot": "C:\\src \"q\" )" "\xc3\xa9" R"(")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("name": "K8s Debug: p\"0 (n)" "\xc3\xa9" R"())"), std::string::npos) << text;
  EXPECT_EQ(json::parse(text)["configurations"][0]["remoteRoot"], "C:\\src \"q\" \xc3\xa9");
  // Not UTF-8: nothing can be written.
  EXPECT_EQ(build_debug_launch_config(debug_preset_by_name("x", 1, "\xff"), 1, "p", "n"), "");
}

// The session's "preset" is the nested preset object, not its name.
TEST(DebugPresets, SessionRecordText) {
  // The forward id is made of cluster, namespace, pod and local port, joined by colons. The launch
  // configuration is several lines long, to show how it nests as a string.
  K8sDebugSession session{.sessionId = "s1", .podName = "api-0", .container = "main", .namespace_ = "dev",
                          .clusterId = "c1", .preset = debug_preset_by_name("Node.js", 9230, "/srv"),
                          .localPort = 40001, .remotePort = 9230, .forwardId = "c1:dev:api-0:40001",
                          .status = "active", .launchConfig = "{\n  \"version\": \"0.2.0\"\n}"};
  // The keys are not sorted, unlike those of the launch configuration, so the text itself is
  // compared. Line breaks and quotes inside launchConfig appear escaped.
  EXPECT_EQ(::tidewharf::json::to_text(session),
            R"({"sessionId":"s1","podName":"api-0","container":"main","namespace":"dev","clusterId":"c1",)"
            R"("preset":{"name":"Node.js","debugPort":9230,"protocol":"Inspector","vscodeType":"node",)"
            R"("remoteRoot":"/srv"},"localPort":40001,"remotePort":9230,"forwardId":"c1:dev:api-0:40001",)"
            R"("status":"active","launchConfig":"{\n  \"version\": \"0.2.0\"\n}"})");
}

TEST(DebugPresets, ContainerPortRows) {
  // The init container's port must give no row, and neither must b, which declares none. Port 8080
  // appears in two containers and is kept twice, because a row belongs to a container and not to a
  // port number.
  const json pod = json::parse(R"({"spec":{"initContainers":[{"name":"init","ports":[{"containerPort":1}]}],
      "containers":[{"name":"a","ports":[{"containerPort":8080},{"containerPort":53,"protocol":"UDP","name":"dns"}]},
      {"name":"b"},{"name":"c","ports":[{"containerPort":8080,"name":"web"}]}]}})");
  EXPECT_EQ(json::parse(::tidewharf::json::to_text(container_port_rows(pod))), json::parse(R"([
      {"containerName":"a","port":8080,"protocol":"TCP","name":null},
      {"containerName":"a","port":53,"protocol":"UDP","name":"dns"},
      {"containerName":"c","port":8080,"protocol":"TCP","name":"web"}])"));
  // A pod without a spec is answered with no rows instead of an exception.
  EXPECT_TRUE(container_port_rows(json::object()).empty());
}

class K8sDebugSessions : public test_support::K8sCommandTest {
 protected:
  void SetUp() override {
    standin_.start();
    // Has to be set before a session starts, since a watcher reads the interval only once. A tenth
    // of a second keeps the wait for an unready pod short.
    runtime_.ctx.state.k8s_forward_timing->debug_watch_interval = std::chrono::milliseconds(100);
    const json connect{{"clusterId", "c1"}, {"path", standin_.kubeconfig("token").string()}};
    ASSERT_EQ(runtime_.resolved_text("k8s_connect_cluster", connect), "null");
    // Uses a UDP port found to be free, so the test does not depend on a fixed one.
    ASSERT_EQ(runtime_.resolved_text("k8s_dns_set_config",
                                     {{"suffix", "k8s.local"}, {"port", services::test_support::unused_udp_port()}}),
              "null");
    // Both pods start out running and ready; without that the watcher would end their sessions at
    // its first check. Only api-0 is made unready later.
    for (const char* name : {"api-0", "api-1"}) {
      json pod = json::parse(R"({"apiVersion":"v1","kind":"Pod","metadata":{"namespace":"default"},
        "spec":{"containers":[{"name":"main","image":"b","ports":[{"containerPort":2345}]}]},
        "status":{"phase":"Running","conditions":[{"type":"Ready","status":"True"}]}})");
      pod["metadata"]["name"] = name;
      standin_.seed(pod);
    }
  }
  // The preset is the same for every session, so tests vary only the pod and the port. The port is
  // used both for the container and as the first choice on this machine.
  json start(const std::string& pod, std::uint16_t port) {
    return json::parse(runtime_.resolved_text("k8s_debug_start", {{"clusterId", "c1"}, {"namespace", "default"},
                                                                   {"podName", pod}, {"container", "main"},
                                                                   {"presetName", "Go (Delve)"}, {"remoteRoot", "/app"},
                                                                   {"debugPort", port}}));
  }
  json sessions() { return json::parse(runtime_.resolved_text("k8s_debug_list_sessions", json::object())); }
  json forwards() { return json::parse(runtime_.resolved_text("k8s_list_port_forwards", json::object())); }

  ::tidewharf::testing::TempDir dir_{"tw-k8s-debug"};
  ::tidewharf::testing::kube_api::KubeApiStandin standin_{{dir_.path(), {}}};
};

// Follows two sessions through their whole life: one started on a busy port and ended by its pod,
// the other stopped by command.
TEST_F(K8sDebugSessions, BusyPortListOrderStopAndAnUnreadyPod) {
  // Occupies a loopback port, so a forward that asks for the same number finds it in use and has
  // to take the second attempt.
  auto held = ::tidewharf::testing::listen_on_loopback();
  const json moved = start("api-0", held.port);
  // Only the local end may move. The remote port and the preset keep the requested number, while
  // the launch configuration follows the port that was bound.
  EXPECT_NE(moved["localPort"], held.port);
  EXPECT_EQ(moved["remotePort"], held.port);
  EXPECT_EQ(json::parse(moved["launchConfig"].get<std::string>())["configurations"][0]["port"], moved["localPort"]);
  EXPECT_EQ(moved["status"], "active");
  EXPECT_EQ(moved["preset"]["debugPort"], held.port);
  // The id ends in the local port that was bound, not the one first asked for.
  EXPECT_EQ(moved["forwardId"], "c1:default:api-0:" + std::to_string(moved["localPort"].get<int>()));
  // A debug port of 0 asks for any free local port straight away, so this start does not depend on
  // the held one.
  const json other = start("api-1", 0);
  ::close(held.fd);

  const json listed = sessions();
  ASSERT_EQ(listed.size(), 2u);
  // Session ids are random, so either session may come first. Only the ascending order of the ids
  // can be asserted, not the order of starting.
  EXPECT_LT(listed[0]["sessionId"].get<std::string>(), listed[1]["sessionId"].get<std::string>());
  EXPECT_EQ(forwards().size(), 2u);
  // The forward is opened before a session is stored, so an unknown cluster fails without leaving
  // one behind, as the unchanged count below confirms.
  EXPECT_EQ(refusal("k8s_debug_start", {{"clusterId", "nope"}, {"namespace", "default"}, {"podName", "api-0"},
                                        {"container", "main"}, {"presetName", "x"}, {"remoteRoot", "/"},
                                        {"debugPort", 1}})["type"],
            "ClusterNotFound");
  EXPECT_EQ(sessions().size(), 2u);

  // Stopping twice: the first removes it with its forward, the second is a no-op.
  EXPECT_EQ(runtime_.resolved_text("k8s_debug_stop", {{"sessionId", other["sessionId"]}}), "null");
  EXPECT_EQ(runtime_.resolved_text("k8s_debug_stop", {{"sessionId", other["sessionId"]}}), "null");
  // The session left is the one on api-0, whose watcher is still running and is put to use next.
  EXPECT_EQ(sessions().size(), 1u);
  EXPECT_EQ(forwards().size(), 1u);

  // The pod turns unready: the session ends, stays listed, its forward goes.
  json pod = *standin_.object("", "pods", "default", "api-0");
  pod["status"]["conditions"][0]["status"] = "False";
  // Sends the status through the registered client and returns the HTTP code, so a refused update
  // fails here and not as a puzzling timeout later.
  auto unready = [](state::AppState state, json pod) -> boost::asio::awaitable<unsigned> {
    auto client = co_await state::k8s_client_for_cluster(state, "c1");
    core::k8s::api::KubeRequest request{.method = "PUT", .target = "/api/v1/namespaces/default/pods/api-0/status",
                                        .body = pod.dump()};
    co_return (co_await client.send(std::move(request))).status;
  };
  EXPECT_LT(runtime_.run(unready(runtime_.ctx.state, pod)), 300u);
  // Five seconds is about fifty watch intervals. If the status never changes, the loop gives up
  // and the check after it fails, instead of the test hanging.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (sessions()[0]["status"] != "ended" && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sessions()[0]["status"], "ended");
  EXPECT_EQ(forwards(), json::array());
  // An ended session stays listed until it is stopped. The stop must still succeed although the
  // watcher closes the forward on its own.
  EXPECT_EQ(runtime_.resolved_text("k8s_debug_stop", {{"sessionId", moved["sessionId"]}}), "null");
  EXPECT_EQ(sessions(), json::array());

  // By now api-1 has no session, so this also shows that listing ports works without one.
  const json ports = json::parse(runtime_.resolved_text("k8s_list_container_ports",
                                                        {{"clusterId", "c1"}, {"namespace", "default"}, {"podName", "api-1"}}));
  EXPECT_EQ(ports, json::parse(R"([{"containerName":"main","port":2345,"protocol":"TCP","name":null}])"));
  // The cluster is known but the pod is not, so the error comes from the API request and not from
  // the cluster lookup.
  EXPECT_EQ(refusal("k8s_list_container_ports", {{"clusterId", "c1"}, {"namespace", "default"}, {"podName", "gone"}})["type"],
            "KubeClientError");
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
