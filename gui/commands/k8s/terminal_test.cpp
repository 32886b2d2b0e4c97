// Pod terminals: availability, exec errors and banners as tables, then
// sessions through the stand-in's exec (a real shell on a terminal).

#include "gui/commands/k8s/terminal.hpp"

#include <gtest/gtest.h>

#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api/ws_channel.hpp"
#include "gui/commands/k8s/k8s_command_test_support.hpp"
#include "testing/kube_api/standin.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using nlohmann::json;

// Each row is a pod's JSON and the message it must be refused with, or none when a terminal is
// allowed. The rows fix the exact comparison of the phase and the container name, and the
// precedence of states when several keys are present.
TEST(PodTerminalTexts, AvailabilityOfPodsAndContainers) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {R"({})", "Terminal is only available for running pods. Pod shop/web is Unknown."},
      {R"({"status":{"phase":"Pending"}})", "Terminal is only available for running pods. Pod shop/web is Pending."},
      {R"({"status":{"phase":"running"}})", "Terminal is only available for running pods. Pod shop/web is running."},
      {R"({"status":{"phase":"Running"}})", "Container 'main' was not found in pod shop/web."},
      {R"({"status":{"phase":"Running","containerStatuses":[{"name":"Main","state":{"running":{}}}]}})",
       "Container 'main' was not found in pod shop/web."},
      {R"({"status":{"phase":"Running","containerStatuses":[{"name":"main","state":{"waiting":{}}}]}})",
       "Terminal is only available for running containers. Container 'main' in pod shop/web is Waiting."},
      {R"({"status":{"phase":"Running","containerStatuses":[{"name":"main","state":{"terminated":{},"waiting":{}}}]}})",
       "Terminal is only available for running containers. Container 'main' in pod shop/web is Waiting."},
      {R"({"status":{"phase":"Running","containerStatuses":[{"name":"main","state":{"terminated":{}}}]}})",
       "Terminal is only available for running containers. Container 'main' in pod shop/web is Terminated."},
      {R"({"status":{"phase":"Running","containerStatuses":[{"name":"main"}]}})",
       "Terminal is only available for running containers. Container 'main' in pod shop/web is Unknown."},
      {R"({"status":{"phase":"Running","containerStatuses":[{"name":"main","state":{"running":{},"waiting":{}}}]}})",
       std::nullopt},
  };
  for (const auto& [pod, expected] : cases) {
    // Stays empty when nothing is thrown, which is what the allowed row expects.
    std::optional<std::string> got;
    try {
      check_pod_terminal_available(json::parse(pod), "shop", "web", "main");
    } catch (const core::error::CommandError& e) {
      EXPECT_EQ(e.type_tag(), "Other");
      got = e.message();
    }
    EXPECT_EQ(got, expected) << pod;
  }
}

// Compares the texts in full, as they are shown to the user. The transport error stands for
// everything that is not a 404 and must keep its own message.
TEST(PodTerminalTexts, ExecErrorsAndBanners) {
  const auto missing = pod_exec_error(core::k8s::api::KubeError::api(404, std::nullopt), "shop", "web", "main");
  EXPECT_EQ(missing.type_tag(), "Other");
  EXPECT_EQ(missing.message(),
            "Kubernetes exec over WebSocket is unavailable for shop/web (main). This app currently relies on the "
            "WebSocket exec endpoint. Older clusters need Kubernetes 1.29+ with the "
            "TranslateStreamCloseWebsocketRequests feature gate enabled, and some API proxies do not forward exec "
            "WebSocket upgrades correctly.");
  const auto other = pod_exec_error(core::k8s::api::KubeError::transport("connect: refused"), "shop", "web", "main");
  EXPECT_EQ(other.type_tag(), "KubeClientError");
  EXPECT_EQ(other.message(), core::k8s::api::KubeError::transport("connect: refused").what());

  using Kind = PodTerminalEnd::Kind;
  // Covers the three kinds of end, with and without earlier output where this changes the text.
  // Only the banners after output begin with a line break.
  const std::vector<std::pair<PodTerminalEnd, std::optional<std::string>>> banners = {
      {{Kind::Detached, true, ""}, std::nullopt},
      {{Kind::Ended, false, ""}, "[Tidewharf] Terminal session ended.\r\n"},
      {{Kind::Ended, true, ""}, "\r\n[Tidewharf] Terminal session ended.\r\n"},
      {{Kind::Failed, true, "boom"}, "\r\n[Tidewharf] Terminal session ended with an error: boom\r\n"},
      {{Kind::Failed, false, "boom"},
       "[Tidewharf] Terminal session failed before any output: boom. Shell 'zsh' may be unavailable in container "
       "'main' (shop/web). Try a different shell.\r\n"},
  };
  for (const auto& [end, expected] : banners)
    EXPECT_EQ(terminal_error_banner(end, "shop", "web", "main", "zsh"), expected);
  // The fixed text has 35 characters and the closing line break adds 2.
  EXPECT_EQ(terminal_error_banner({Kind::Ended, false, ""}, "", "", "", "")->size(), 37u);
}

// The bytes of a channel's {"data":[…]} messages, joined.
std::string terminal_bytes(const std::vector<std::string>& messages) {
  std::string out;
  for (const auto& m : messages) {
    const json message = json::parse(m);
    // Each number is one byte of output, so values above 127 are cast back to the char with the
    // same bits.
    for (const auto& b : message["data"]) out += static_cast<char>(b.get<int>());
  }
  return out;
}

class PodTerminals : public test_support::K8sStandinSuite {
 protected:
  void SetUp() override {
    connect_standin();
    // The container must be listed as running, or the availability check would refuse to open the
    // terminal.
    standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web","namespace":"default"},
      "spec":{"containers":[{"name":"main","image":"busybox"}]},
      "status":{"phase":"Running","containerStatuses":[{"name":"main","state":{"running":{}}}]}})"));
  }
  void TearDown() override {
    // No socket may outlive a test. The count is polled because a session's thread can finish a
    // little after its records are gone.
    EXPECT_TRUE(gone_within([] { return core::k8s::api::open_channel_sessions() == 0; }));
  }

  template <class Check>
  static bool gone_within(Check check) {
    // The steady clock keeps the limit of five seconds free of changes to the system time. The
    // check runs before the clock is read, so a condition that already holds passes at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!check()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Returns the session id, taken out of the JSON string that the command answers with. The handle
  // names the front-end channel that collects the output.
  std::string open(const std::string& handle, const std::string& shell = "sh") {
    return json::parse(runtime_.resolved_text("k8s_open_terminal", {{"clusterId", "c1"}, {"namespace", "default"},
                                                                     {"podName", "web"}, {"container", "main"},
                                                                     {"shell", shell}, {"channel", handle}}))
        .get<std::string>();
  }
  void type(const std::string& id, const std::string& text) {
    json bytes = json::array();
    // Iterating as unsigned char keeps bytes above 127 positive, as the event takes byte values.
    for (unsigned char c : text) bytes.push_back(c);
    EXPECT_EQ(runtime_.resolved_text("k8s_handle_terminal_event",
                                     {{"event", {{"event", "input"}, {"data", {{"sessionId", id}, {"data", bytes}}}}}}),
              "null");
  }
  // Waits until the session's output holds `text`.
  bool shows(const std::string& handle, const std::string& text) {
    // Searches the joined bytes of all messages, because a text can be split between two reads.
    return runtime_.channel(handle)->wait_until_all(
        [&](const std::vector<std::string>& m) { return terminal_bytes(m).find(text) != std::string::npos; },
        std::chrono::seconds(10));
  }
  // Looks the id up in the pod map as a sign that the session's records still exist.
  bool session_recorded(const std::string& id) {
    auto pods = runtime_.ctx.state.k8s_terminal_pods;
    // The map and the id are passed as parameters and not captured, so they live in the
    // coroutine's frame for as long as it runs.
    return runtime_.run([](decltype(pods) pods, std::string id) -> boost::asio::awaitable<bool> {
      auto guard = co_await pods->mutex.lock();
      co_return pods->value.count(id) > 0;
    }(pods, id));
  }

};

TEST_F(PodTerminals, EchoResizeAndExit) {
  const std::string id = open("channel:t1");
  // A UUID in text form has 36 characters. The version digit follows the first two groups and
  // their hyphens, 8 + 1 + 4 + 1 = 14, and is 4 for a random one.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_TRUE(session_recorded(id));
  // The terminal echoes what is typed, and the quotes make the echo differ from the result. Only
  // the shell's own output can contain the expected words.
  type(id, "echo h''i there\n");
  EXPECT_TRUE(shows("channel:t1", "hi there"));
  EXPECT_EQ(runtime_.resolved_text("k8s_handle_terminal_event",
                                   {{"event", {{"event", "resize"}, {"data", {{"sessionId", id}, {"cols", 100},
                                                                             {"rows", 40}}}}}}),
            "null");
  type(id, "stty size\n");
  // stty prints rows before columns, so 100 columns and 40 rows appear as "40 100". This also
  // shows that the resize was applied ahead of the command typed after it.
  EXPECT_TRUE(shows("channel:t1", "40 100"));
  type(id, "exit\n");
  EXPECT_TRUE(shows("channel:t1", "\r\n[Tidewharf] Terminal session ended.\r\n"));
  // The banner is sent before the records are removed, so seeing it does not yet mean that they
  // are gone.
  EXPECT_TRUE(gone_within([&] { return !session_recorded(id); }));
  // No message may carry more than one read's worth of bytes.
  for (const auto& m : runtime_.channel("channel:t1")->messages()) EXPECT_LE(json::parse(m)["data"].size(), 8192u);
  // Input after the end is dropped with a warning; the answer is still null.
  type(id, "late\n");
}

TEST_F(PodTerminals, MissingShellCloseStopStreamAndA404Upgrade) {
  // The open command still answers with an id here, because the exec connection is made before the
  // missing shell shows itself. The failure arrives later as a banner.
  open("channel:missing", "no-such-shell");
  EXPECT_TRUE(shows("channel:missing", "[Tidewharf] Terminal session failed before any output: "));
  // The text starts right at the banner, with no line break ahead of it, since there was no
  // output.
  EXPECT_EQ(terminal_bytes(runtime_.channel("channel:missing")->messages()).rfind("[Tidewharf]", 0), 0u);
  EXPECT_TRUE(shows("channel:missing", "Shell 'no-such-shell' may be unavailable in container 'main' (default/web)"));

  // A close: the records go at once, no banner is written.
  const std::string closed = open("channel:closed");
  type(closed, "echo ready\n");
  // Waits for output first, so that the close meets a session that is in full use.
  EXPECT_TRUE(shows("channel:closed", "ready"));
  const json close{{"event", {{"event", "close"}, {"data", {{"sessionId", closed}}}}}};
  EXPECT_EQ(runtime_.resolved_text("k8s_handle_terminal_event", close), "null");
  // Checked without polling, because the close event removes the records before it answers.
  EXPECT_FALSE(session_recorded(closed));
  // Closing a session that is already gone is accepted and answers null again.
  EXPECT_EQ(runtime_.resolved_text("k8s_handle_terminal_event", close), "null");
  EXPECT_TRUE(gone_within([] { return core::k8s::api::open_channel_sessions() == 0; }));
  // A stop counts as Detached, so nothing of the banner may appear in the output.
  EXPECT_EQ(terminal_bytes(runtime_.channel("channel:closed")->messages()).find("[Tidewharf]"), std::string::npos);

  // The generic stream stop ends a session the same way.
  const std::string stopped = open("channel:stopped");
  EXPECT_EQ(runtime_.resolved_text("stop_stream", {{"scope", "k8s-terminal"}, {"id", stopped}}), "null");
  // Polled, unlike after a close event: here the session's own task may be the one that removes
  // the records, after the stop has been answered.
  EXPECT_TRUE(gone_within([&] { return !session_recorded(stopped); }));

  // Refused events.
  for (const json& bad : {json{{"event", "input"}, {"data", {{"sessionId", "x"}, {"data", "text"}}}},
                          json{{"event", "input"}, {"data", {{"sessionId", "x"}, {"data", {256}}}}},
                          json{{"event", "resize"}, {"data", {{"sessionId", "x"}, {"cols", 65536}, {"rows", 1}}}},
                          json{{"event", "other"}, {"data", json::object()}}}) {
    // The four events break one rule each: data that is a text and not an array, a value of 256
    // that does not fit a byte, 65536 columns that do not fit 16 bits, and an unknown event name.
    EXPECT_FALSE(runtime_.call("k8s_handle_terminal_event", {{"event", bad}}).resolved) << bad;
  }

  ::tidewharf::testing::kube_api::Fault fault;
  // The fault covers the exec path alone, so the pod is still read and found running, and the 404
  // comes from the upgrade.
  fault.path = "/api/v1/namespaces/default/pods/web/exec";
  fault.status = 404;
  standin().add_fault(fault);
  const json refused = refusal("k8s_open_terminal", {{"clusterId", "c1"}, {"namespace", "default"}, {"podName", "web"},
                                                     {"container", "main"}, {"shell", "sh"}, {"channel", "channel:x"}});
  EXPECT_EQ(refused["type"], "Other");
  // Only the start is compared here, as the full text is covered by the table test above.
  EXPECT_EQ(refused["message"].get<std::string>().rfind("Kubernetes exec over WebSocket is unavailable for default/web (main).", 0), 0u);
}

// At the exit, a session still running ends with the streams' stop, its
// records gone and its thread joined, or is cut off at once when no grace
// is left.
TEST_F(PodTerminals, TheExitEndsRunningSessions) {
  for (const auto grace : {std::chrono::milliseconds(5000), std::chrono::milliseconds(0)}) {
    const std::string handle = "channel:exit" + std::to_string(grace.count());
    const std::string id = open(handle);
    // The sleep keeps the shell busy far beyond both grace periods, so the session cannot end by
    // itself during the test.
    type(id, "echo ready; sleep 60\n");
    ASSERT_TRUE(shows(handle, "ready")) << grace.count();
    auto registry = runtime_.ctx.state.stream_registry;
    // Both grace periods must give an empty result, so even the session that is cut off is not
    // left over.
    EXPECT_EQ(runtime_.run(registry->stop_all(grace, std::chrono::seconds(5))), std::vector<std::string>{})
        << grace.count();
    // Without grace the task may be cut before it removes its records, so only the closing of the
    // socket is required in that case.
    if (grace.count() > 0) EXPECT_FALSE(session_recorded(id));
    EXPECT_TRUE(gone_within([] { return core::k8s::api::open_channel_sessions() == 0; })) << grace.count();
  }
}

// The desktop program runs its runtime on several threads: a session's
// output, its input and its end must hold there too.
TEST_F(PodTerminals, LargeOutputOnARuntimeOfSeveralThreads) {
  ::tidewharf::testing::CommandRuntime runtime(4);
  // The second runtime borrows the suite's app but has its own state, so it must connect to the
  // cluster itself before it can open a terminal.
  runtime.ctx.app = runtime_.ctx.app;
  ASSERT_EQ(runtime.resolved_text("k8s_connect_cluster",
                                  {{"clusterId", "c1"}, {"path", standin().kubeconfig("token").string()}}),
            "null");
  // Repeated because faults in the hand-over between threads depend on timing and may not show in
  // a single run.
  for (int run = 0; run < 3; ++run) {
    const std::string handle = "channel:many" + std::to_string(run);
    const std::string id = json::parse(runtime.resolved_text("k8s_open_terminal",
                                                             {{"clusterId", "c1"}, {"namespace", "default"},
                                                              {"podName", "web"}, {"container", "main"},
                                                              {"shell", "sh"}, {"channel", handle}}))
                               .get<std::string>();
    json bytes = json::array();
    // Prints 700000 times the letter x and exits at once, so the end of the session follows
    // directly on a large amount of output.
    for (unsigned char c : std::string("head -c 700000 /dev/zero | tr '\\000' x; exit\n")) bytes.push_back(c);
    ASSERT_EQ(runtime.resolved_text("k8s_handle_terminal_event",
                                    {{"event", {{"event", "input"}, {"data", {{"sessionId", id}, {"data", bytes}}}}}}),
              "null");
    // Looks for a run of byte values in the raw text of each message, which avoids parsing the
    // many large ones. The run has to lie within a single message to be found.
    ASSERT_TRUE(runtime.channel(handle)->wait_for(
        [](const std::string& m) { return m.find(",84,101,114,109,105,110,97,108,32,115,101,115,115,105,111,110,32,101,"
                                                 "110,100,101,100") != std::string::npos; },
        std::chrono::seconds(30)))
        << "run " << run;
    const std::string out = terminal_bytes(runtime.channel(handle)->messages());
    // At least, and not exactly, 700000: the terminal also echoes the typed command, which
    // contains the letter itself. A smaller count would mean that output was lost.
    EXPECT_GE(std::count(out.begin(), out.end(), 'x'), 700000) << "run " << run;
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
