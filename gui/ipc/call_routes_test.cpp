/*
 * Sends requests to a served endpoint and checks the status and body of the answers to calls by
 * name, to calls on catalogue paths and to container removal. The first two tests need a Docker
 * engine and make it the state's current connection before the endpoint is built over that state;
 * the third connects none and walks the catalogue's daemon-only methods. Expected answers sit in
 * tables of CallCase or are built as JSON, and the removal test also asks the engine itself
 * whether the container is still there.
 */
#include "gui/ipc/routes.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include "core/rpc/catalogue.hpp"
#include "gui/ipc/endpoint_test_support.hpp"
#include "testing/curl.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::ipc {
namespace {

using test_support::ServedEndpoint;
using testing::HeaderList;
using testing::RecordingAppHandle;
using testing::TempDir;

// One request and its expected answer. The removal test leaves `target` empty because it posts all
// its rows to one path. Rows without headers still pass the token guard, as the endpoint's helper
// sends the token by itself.
struct CallCase {
  const char* what;
  std::string target;
  std::string body;
  HeaderList headers;
  unsigned status;
  // The whole body, or (when it starts with "~") a part it must hold.
  std::string answer;
};

TEST(IpcCallRoutes, AnswerEachCaseOfTheCallPath) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  TempDir dir("tw-ipc-call");
  state::AppState app_state = state::new_app_state();
  // The client has to be named LOCALHOST: the endpoint uses the state's current connection for the
  // local host only under that name, and would otherwise turn to the default local engine instead
  // of the test engine.
  testing::run_async(
      state::set_current_connection(app_state, state::DockerClient::local("LOCALHOST", engine.socket_path), "LOCALHOST"));
  ServedEndpoint endpoint(std::make_shared<RecordingAppHandle>(dir.path(), std::nullopt), app_state);
  const std::string list = R"({"params":{"all":true},"confirm":false})";
  // Several rows pin the order of the checks. With a text/plain body an unknown name gets 415, not
  // 404, because the body is read first; with a JSON body the same name gets an empty 404.
  const std::vector<CallCase> cases{
      {"no host header runs on LOCALHOST", "/v1/call/list_container", list, {}, 200, "~["},
      {"the catalogue path runs the same call", "/v1/container/list", list, {}, 200, "~["},
      {"names match exactly", "/v1/call/List_Container", list, {}, 404, ""},
      {"the body is read before the name", "/v1/call/List_Container", list, {{"Content-Type", "text/plain"}}, 415,
       "Expected request with `Content-Type: application/json`"},
      {"a body that is not JSON", "/v1/call/list_container", "{", {}, 400, "~Failed to parse the request body as JSON"},
      {"a daemon-only name without a call path", "/v1/call/fleet_round", "{}", {}, 404,
       R"({"error":{"code":"rpc_not_available_in_gui_process","message":"rpc `fleet_round` is daemon-only and cannot be served by the GUI process"}})"},
      {"a daemon-only name with its own call path", "/v1/call/scheduler_list", "{}", {}, 404,
       R"({"error":{"code":"rpc_not_available_in_gui_process","message":"rpc `scheduler_list` is daemon-only and cannot be served by the GUI process"}})"},
      {"a streamed method on the call route", "/v1/call/backup_container", "{}", {}, 501, ""},
      {"a streamed method the program does not serve", "/v1/container/backup:stream", "{}", {}, 501, ""},
      {"a host header where the method binds none", "/v1/call/k8s_list_pods",
       R"({"params":{"clusterId":"k3d-x","namespace":"default"},"confirm":false})", {{"X-Tidewharf-Host", "LOCALHOST"}}, 400,
       R"({"error":"host header is not allowed for this rpc"})"},
      {"a destructive call unconfirmed", "/v1/call/remove_image", R"({"params":{"image":"none"},"confirm":false})", {},
       400, R"({"error":"bad request: destructive requests require confirm=true"})"},
      {"a destructive call as bare parameters", "/v1/call/remove_image", R"({"image":"none"})", {}, 400,
       R"({"error":"bad request: destructive requests require confirm=true"})"},
      // Taken for no header, a call meant for a saved host would run on the
      // local engine: refused as the daemon refuses it.
      {"a header byte above 126 is refused", "/v1/call/list_container", list,
       {{"X-Tidewharf-Host", "LOCAL\xc3\xa9"}}, 400, R"({"error":"bad request: invalid X-Tidewharf-Host header"})"},
      {"on a catalogue path too", "/v1/container/list", list, {{"X-Tidewharf-Host", "LOCAL\xc3\xa9"}}, 400,
       R"({"error":"bad request: invalid X-Tidewharf-Host header"})"},
      {"and where a host is required", "/v1/call/fetch_logs", R"({"params":{"containerId":"x"},"confirm":false})",
       {{"X-Tidewharf-Host", "LOCAL\xc3\xa9"}}, 400, R"({"error":"bad request: invalid X-Tidewharf-Host header"})"},
      {"an empty header is a host id of its own", "/v1/call/list_container", list, {{"X-Tidewharf-Host", ""}}, 404,
       R"({"error":"unknown host"})"},
      {"a wrong token", "/v1/call/list_container", list, {{"Authorization", "Bearer wrong"}}, 401, ""},
  };
  for (const CallCase& c : cases) {
    const auto reply = endpoint.call(c.target, c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    // An answer of "~[" passes for any body that holds a "[", which suits a list whose content
    // depends on the engine. An empty answer has no "~" and so passes only for an empty body.
    if (c.answer.starts_with("~")) {
      EXPECT_NE(reply.body.find(c.answer.substr(1)), std::string::npos) << c.what << ": " << reply.body;
    } else {
      EXPECT_EQ(reply.body, c.answer) << c.what;
    }
  }
}

// One container serves all the rows, so the refused bodies must be tried first and the confirmed
// removal last.
TEST(IpcCallRoutes, RemoveContainerNeedsTheWholeConfirmBodyGivenOnce) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  TempDir dir("tw-ipc-remove");
  state::AppState app_state = state::new_app_state();
  testing::run_async(
      state::set_current_connection(app_state, state::DockerClient::local("LOCALHOST", engine.socket_path), "LOCALHOST"));
  ServedEndpoint endpoint(std::make_shared<RecordingAppHandle>(dir.path(), std::nullopt), app_state);
  // The process id keeps test runs on the same engine from colliding over the container's name.
  const std::string name = "tw-gui-ipc-remove-once-" + std::to_string(::getpid());
  const std::string id = testing::start_test_container(engine, name, "true");
  // With `force` Docker removes the container even if it is still running, so the final removal
  // does not depend on timing.
  const nlohmann::json params = {{"name", name}, {"options", {{"v", false}, {"force", true}}}};
  const HeaderList local{{"X-Tidewharf-Host", "LOCALHOST"}};
  // The bodies with a repeated key are put together as text because a JSON object value cannot
  // hold the same key twice. Their expected messages stop before the column number, which for
  // `confirm` shifts with the length of the container's name.
  const std::vector<CallCase> refused{
      {"a bare parameter object", "", params.dump(), local, 422, "~missing field `params`"},
      {"unconfirmed", "", nlohmann::json{{"params", params}, {"confirm", false}}.dump(), local, 400,
       R"({"error":"bad request: destructive requests require confirm=true"})"},
      // A tree keeping the last of repeated keys would take these as
      // confirmed.
      {"confirm given twice", "", R"({"params":)" + params.dump() + R"(,"confirm":false,"confirm":true})", local, 422,
       "~target type: duplicate field `confirm` at line 1 column "},
      {"params given twice", "",
       R"({"confirm":true,"params":{"name":"elsewhere"},"params":)" + params.dump() + "}", local, 422,
       "~target type: duplicate field `params` at line 1 column "},
  };
  for (const CallCase& c : refused) {
    const auto reply = endpoint.call("/v1/container/remove", c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    if (c.answer.starts_with("~")) {
      EXPECT_NE(reply.body.find(c.answer.substr(1)), std::string::npos) << c.what << ": " << reply.body;
    } else {
      EXPECT_EQ(reply.body, c.answer) << c.what;
    }
    // Asked of the engine directly and after each row, so a wrongful removal is reported with the
    // body that caused it.
    EXPECT_EQ(testing::engine_request(engine, "GET", "/containers/" + id + "/json").status, 200)
        << c.what << ": nothing may be removed";
  }
  // The parameters are the same as in the unconfirmed row and only `confirm` differs, which shows
  // that the flag alone made the difference.
  const auto removed =
      endpoint.call("/v1/container/remove", nlohmann::json{{"params", params}, {"confirm", true}}.dump(), local);
  EXPECT_EQ(removed.status, 200u) << removed.body;
  EXPECT_EQ(testing::engine_request(engine, "GET", "/containers/" + id + "/json").status, 404);
}

// Through a real curl, as a user calls the endpoint: every daemon-only
// method says that the desktop program does not serve it, on its own
// catalogue path and on the call route alike; its streamed and session
// methods, which no call serves, answer an empty 501 on their own paths.
TEST(IpcCallRoutes, DaemonOnlyMethodsAreRefusedByNameOnEveryPath) {
  TempDir dir("tw-ipc-daemon-only");
  ServedEndpoint endpoint(std::make_shared<RecordingAppHandle>(dir.path(), std::nullopt));
  // Builds the expected refusal as a JSON value, so the comparison does not depend on the order of
  // keys or on spacing.
  const auto refusal = [](std::string_view rpc) {
    return nlohmann::json{{"error",
                           {{"code", "rpc_not_available_in_gui_process"},
                            {"message", "rpc `" + std::string(rpc) +
                                            "` is daemon-only and cannot be served by the GUI process"}}}};
  };
  std::size_t daemon_only = 0;
  // Walks the catalogue instead of a fixed list, so a daemon-only method added there is covered
  // without a change here.
  for (const core::rpc::RpcRouteEntry& entry : core::rpc::list_rpc_descriptors()) {
    if (!entry.daemon_only) continue;
    ++daemon_only;
    const std::string rpc(entry.rpc);
    const auto by_name = testing::curl_post(endpoint.port(), endpoint.token(), "/v1/call/" + rpc, "{}");
    EXPECT_EQ(by_name.status, 404) << rpc;
    // With exceptions switched off, a body that is not JSON parses to a discarded value: the
    // comparison fails for this method and the loop goes on to the next.
    EXPECT_EQ(nlohmann::json::parse(by_name.body, nullptr, false), refusal(rpc)) << rpc << ": " << by_name.body;
    // Session methods have been checked by name at this point; the checks below post, so they do
    // not fit them.
    if (entry.session) continue;  // a GET route
    const auto on_path = testing::curl_post(endpoint.port(), endpoint.token(), std::string(entry.path), "{}");
    if (entry.streaming) {
      EXPECT_EQ(on_path.status, 501) << rpc;
      EXPECT_EQ(on_path.body, "") << rpc;
    } else {
      EXPECT_EQ(on_path.status, 404) << rpc;
      EXPECT_EQ(nlohmann::json::parse(on_path.body, nullptr, false), refusal(rpc)) << rpc << ": " << on_path.body;
    }
  }
  // Without this, a catalogue that lists no daemon-only method would pass with nothing checked. At
  // least 21 are expected.
  EXPECT_GT(daemon_only, 20u);
}

}  // namespace
}  // namespace tidewharf::gui::ipc
