/*
 * Drives the endpoint's own routes over real HTTP and checks statuses, exact answers and the order
 * of the checks behind them. Each test builds a shell over a temporary folder, serves an endpoint
 * with it and posts requests that differ in one respect at a time. The notification tests compare
 * the answer with the events the shell recorded, so a refusal must also leave no event. The set-up
 * test changes the shared state while the endpoint is serving, going from no runtime to a fake
 * one, and stops the engine it started before the endpoint is destroyed.
 */
#include "gui/ipc/router.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/wsl/fake_distro_test_support.hpp"
#include "gui/ipc/endpoint_test_support.hpp"
#include "testing/raw_connection.hpp"

namespace tidewharf::gui::ipc {
namespace {

using test_support::ServedEndpoint;
using testing::HeaderList;
using testing::RecordingAppHandle;
using testing::TempDir;

// A shell whose event delivery can be made to fail.
class RefusingAppHandle : public RecordingAppHandle {
 public:
  using RecordingAppHandle::RecordingAppHandle;
  // Throws before the base class records anything, so a refused event never shows in events().
  void emit_all(std::string_view event, std::string_view payload) override {
    if (refuse) throw std::runtime_error("the window is gone");
    RecordingAppHandle::emit_all(event, payload);
  }
  // Read on the server's thread; the test sets it between calls, when no request is in progress.
  bool refuse = false;
};

// Walks one endpoint through an accepted notification, the refused requests and a failing shell,
// so the event count carries over from step to step.
TEST(IpcSystemNotification, EmitsOneEventAndRefusesWhatTheRouteCannotTake) {
  TempDir dir("tw-ipc-notify");
  auto app = std::make_shared<RefusingAppHandle>(dir.path(), std::nullopt);
  ServedEndpoint endpoint(app);
  // The empty body text is valid and the unknown member is ignored: the payload below is rebuilt
  // from title and body and no longer holds "extra".
  const auto sent = endpoint.call(kSystemNotificationPath, R"({"title":"A","body":"","extra":1})");
  EXPECT_EQ(sent.status, 204u);
  EXPECT_EQ(sent.body, "");
  const auto events = app->events();
  ASSERT_EQ(events.size(), 1u);
  // The event went out through emit_all, so no single window is recorded as its target.
  EXPECT_FALSE(events[0].window);
  EXPECT_EQ(events[0].event, "homelab:system-notification");
  EXPECT_EQ(events[0].payload, R"({"title":"A","body":""})");

  struct Refusal {
    const char* what;
    std::string body;
    HeaderList headers;
    unsigned status;
    // The exact body expected, or a prefix of it when it starts with "~", for answers that end in
    // parser detail.
    std::string answer;
  };
  // The wrong-token row sends "{", which on its own earns the 400 of the row above; getting 401
  // shows that the token is judged first. The duplicate rows hold every required member, so the
  // repetition alone causes their 422.
  const std::vector<Refusal> refusals{
      {"a member missing", R"({"title":"A"})", {}, 422, "~Failed to deserialize the JSON body into the target type: "},
      {"not declared as JSON", R"({"title":"A","body":"B"})", {{"Content-Type", "text/plain"}}, 415,
       "Expected request with `Content-Type: application/json`"},
      {"no JSON at all", "{", {}, 400, "~Failed to parse the request body as JSON"},
      {"a wrong token, before the body is read", "{", {{"Authorization", "Bearer x"}}, 401, R"({"error":"unauthorized"})"},
      {"the title given twice", R"({"title":"A","body":"B","title":"C"})", {}, 422,
       "~Failed to deserialize the JSON body into the target type: duplicate field `title` at line 1 column "},
      {"the body given twice", R"({"body":"B","title":"A","body":"C"})", {}, 422,
       "~Failed to deserialize the JSON body into the target type: duplicate field `body` at line 1 column "},
  };
  for (const Refusal& r : refusals) {
    // A header named in the row replaces the endpoint's default of that name; rows with none send
    // the right token and the JSON content type.
    const auto reply = endpoint.call(kSystemNotificationPath, r.body, r.headers);
    EXPECT_EQ(reply.status, r.status) << r.what;
    // substr(1) drops the mark before comparing.
    if (r.answer.starts_with("~")) {
      EXPECT_TRUE(reply.body.starts_with(r.answer.substr(1))) << r.what << ": " << reply.body;
    } else {
      EXPECT_EQ(reply.body, r.answer) << r.what;
    }
  }
  app->refuse = true;
  // The array form is read by position, A as title and B as body. It has to pass the body check to
  // reach the shell, whose exception text then becomes the 500 answer.
  const auto refused = endpoint.call(kSystemNotificationPath, R"(["A","B"])");
  EXPECT_EQ(refused.status, 500u);
  EXPECT_EQ(refused.body, R"({"error":"the window is gone"})");
  // Still the one event from the first call: neither the refusals nor the failed delivery added
  // any.
  EXPECT_EQ(app->events().size(), 1u);
}

// The route's own token layer judges the head before any of the body is
// read: a 2 MB body announced without the token is refused at once, with
// the route's own refusal, and never waited for.
TEST(IpcSystemNotification, ATokenlessHeadIsRefusedBeforeItsBodyIsSent) {
  TempDir dir("tw-ipc-notify-head");
  auto app = std::make_shared<RecordingAppHandle>(dir.path(), std::nullopt);
  ServedEndpoint endpoint(app);
  testing::RawConnection connection(endpoint.port());
  // The head promises 2000000 bytes and none follow, so a server that waited for the body would
  // give no answer within the 5 s read below.
  connection.send(std::string("POST ") + kSystemNotificationPath +
                  " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 2000000\r\n\r\n");
  const std::string answer = connection.read(std::chrono::seconds(5), testing::RawConnection::whole_answer);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 401 ")) << answer;
  EXPECT_TRUE(answer.ends_with(R"({"error":"unauthorized"})")) << answer;
  // Reads on past the answer so that the server's closing of the connection is noticed before
  // closed() is asked.
  connection.read(std::chrono::seconds(5));
  EXPECT_TRUE(connection.closed());
  EXPECT_TRUE(app->events().empty());
}

// Each request passes the check that stopped the one before it, which fixes the order header,
// body, runtime.
TEST(IpcWslSetupRoute, ChecksHeaderThenBodyThenRuntimeAndStreamsOnce) {
  TempDir dir("tw-ipc-wsl");
  // Kept by the test as well as given to the endpoint: the runtime set through this copy later is
  // seen by the running server.
  state::AppState app_state = state::new_app_state();
  ServedEndpoint endpoint(std::make_shared<RecordingAppHandle>(dir.path(), std::nullopt), app_state);
  const std::string route = "/v1/wsl/setup:stream";
  // The body "5" is invalid too and no runtime exists yet, so the header's message shows that it
  // is checked first.
  const auto with_header = endpoint.call(route, "5", {{"X-Tidewharf-Host", "x"}});
  EXPECT_EQ(with_header.status, 400u);
  EXPECT_EQ(with_header.body, R"({"error":"host header is not allowed for this rpc"})");
  const auto bad_body = endpoint.call(route, "5");
  EXPECT_EQ(bad_body.status, 400u);
  EXPECT_EQ(bad_body.body, R"({"error":"bad request: invalid request body"})");
  // An empty object is an acceptable body, which leaves the absent runtime as the reason for the
  // 500.
  const auto no_runtime = endpoint.call(route, "{}");
  EXPECT_EQ(no_runtime.status, 500u);
  EXPECT_EQ(no_runtime.body, R"({"error":"Other error: WSL runtime is not initialized"})");

  // The fake distro and the quick timings let the whole set-up run inside the test.
  testing::run_async(state::set_wsl_runtime(
      app_state, state::WslRuntime({dir.path(), dir.path() / "rootfs.tar", core::wsl::test::quick_wsl_timings()},
                                   std::make_shared<core::wsl::test::FakeDistro>())));
  // A bare object, an empty array and the wrapped form all start the stream, and a confirm of
  // false does not hold it back. The later rounds run the set-up again on the same runtime.
  for (const std::string body : {"{}", "[]", R"({"params":{},"confirm":false})"}) {
    const auto reply = endpoint.call(route, body);
    EXPECT_EQ(reply.status, 200u) << body;
    EXPECT_EQ(reply.content_type, "application/x-ndjson");
    // The engine's own set-up runs to its end.
    EXPECT_TRUE(reply.body.starts_with(R"({"seq":0,"type":"data","payload":{"type":"detecting"}})")) << reply.body;
    // The completed event may stand anywhere in the stream, while the end line must be the last
    // and finish with a newline.
    EXPECT_NE(reply.body.find(R"("type":"completed")"), std::string::npos) << reply.body;
    EXPECT_TRUE(reply.body.ends_with(R"("type":"end"})" "\n")) << reply.body;
  }
  // The started engine's watch runs on the endpoint's threads: stopped before
  // they go.
  EXPECT_EQ(endpoint.call("/v1/call/wsl_stop", "{}").status, 200u);
}

}  // namespace
}  // namespace tidewharf::gui::ipc
