// The daemon's router on a loopback port with the real dispatcher over the
// test engine, called over HTTP.
#include "daemon/rpc_server.hpp"

#include "core/rpc/host_header.hpp"
#include "core/rpc/schema_documents.hpp"
#include "daemon/backend_context.hpp"
#include "daemon/router_test_support.hpp"
#include "testing/async.hpp"

namespace tidewharf::daemon {
namespace {

using namespace test_support;

TEST_F(DaemonRouter, PingAndSchemaNeedTheTokenAndAnswerJson) {
  const std::vector<std::pair<std::string, std::string>> auth = {{"Authorization", "Bearer s3cret"}};
  auto ping = exchange(port_, http::verb::get, "/_ipc/ping", auth);
  EXPECT_EQ(ping.status, 200u);
  // The server runs on threads of this test process, so the pid it reports is the test's own.
  EXPECT_EQ(json::parse(ping.body)["pid"], ::getpid());
  EXPECT_EQ(json::parse(ping.body)["serverKind"], "daemon");
  auto head = exchange(port_, http::verb::head, "/_ipc/ping", auth);
  EXPECT_EQ(head.status, 200u);
  EXPECT_TRUE(head.body.empty());

  auto schema = json::parse(exchange(port_, http::verb::get, "/v1/schema", auth).body);
  EXPECT_EQ(schema["version"], "2");
  // Both sides are parsed before comparing, so this checks the values and not the spacing of the
  // text; the byte-exact check follows for a single method.
  EXPECT_EQ(json::parse(exchange(port_, http::verb::get, "/v1/schema", auth).body),
            json::parse(core::rpc::build_rpc_schema_document().dump()));
  auto entry = exchange(port_, http::verb::get, "/v1/schema/list_container", auth);
  EXPECT_EQ(json::parse(entry.body)["rpc"], "list_container");
  // The daemon's documents list properties and definitions by name, to the
  // byte.
  const auto by_name = core::rpc::rpc_schema_for_method("create_container", std::nullopt, ::tidewharf::json::SchemaOrder::ByName);
  // Stops the test here if the method has no schema, because the lines below dereference the
  // optional.
  ASSERT_TRUE(by_name.has_value());
  EXPECT_EQ(exchange(port_, http::verb::get, "/v1/schema/create_container", auth).body,
            core::rpc::rpc_schema_response_text(*by_name));
  // Guards the check above: if the default order gave the same text as ByName, the byte comparison
  // could not tell which of the two the daemon serves.
  EXPECT_NE(core::rpc::rpc_schema_response_text(*by_name),
            core::rpc::rpc_schema_response_text(*core::rpc::rpc_schema_for_method("create_container", std::nullopt)));
  EXPECT_TRUE(json::parse(exchange(port_, http::verb::get, "/v1/schema?format=mcp-tools", auth).body).is_array());
  // A repeated query field is refused even when both values agree, rather than the first or last
  // one winning.
  auto twice = exchange(port_, http::verb::get, "/v1/schema?format=mcp-tools&format=mcp-tools", auth);
  EXPECT_EQ(twice.status, 400u);
  EXPECT_EQ(twice.body, "Failed to deserialize query string: duplicate field `format`");
  auto unknown = exchange(port_, http::verb::get, "/v1/schema/no_such_rpc", auth);
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_TRUE(unknown.body.empty());

  // One target for each kind of route: ping, schema and call. All three exist and get a method
  // they accept, so the wrong token is the only reason left to refuse them.
  for (auto [target, method] : {std::pair{"/_ipc/ping", http::verb::get}, std::pair{"/v1/schema", http::verb::get},
                                std::pair{"/v1/call/list_container", http::verb::post}}) {
    auto refused = exchange(port_, method, target, {{"Authorization", "Bearer wrong"}});
    EXPECT_EQ(refused.status, 401u) << target;
    EXPECT_TRUE(refused.body.empty());
  }
}

// The exchanges here pass no Authorization header. A 404 or 405 instead of a 401 therefore shows
// that path and HTTP method are matched before the token is looked at.
TEST_F(DaemonRouter, RoutingFailuresAnswerBeforeTheToken) {
  auto nowhere = exchange(port_, http::verb::get, "/v1/nowhere");
  EXPECT_EQ(nowhere.status, 404u);
  EXPECT_TRUE(nowhere.body.empty());
  auto wrong_method = exchange(port_, http::verb::post, "/_ipc/ping");
  EXPECT_EQ(wrong_method.status, 405u);
  EXPECT_EQ(wrong_method.allow, "GET,HEAD");
  // Allow follows the route: this path takes POST alone, while ping takes GET and HEAD.
  EXPECT_EQ(exchange(port_, http::verb::get, "/v1/container/list").allow, "POST");
  // An unknown method name on the call route is an empty 404 after the token.
  auto unknown_rpc = call("/v1/call/no_such_rpc", "{}");
  EXPECT_EQ(unknown_rpc.status, 404u);
  EXPECT_TRUE(unknown_rpc.body.empty());
}

TEST_F(DaemonRouter, CallsRunThroughTheDispatcherOverTheEngine) {
  // The name holds the process id, so test processes running side by side on one engine do not
  // collide.
  const std::string name = unique("ctr");
  // The container is made directly on the engine, not through the daemon, so the listing below is
  // checked against something the daemon did not create itself.
  auto created = ::tidewharf::testing::engine_request(*engine_, "POST", "/containers/create?name=" + name,
                                                       R"({"Image":"tidewharf-test:latest","Cmd":["true"]})");
  ASSERT_EQ(created.status, 201) << created.body;

  // The call route and the method's own catalogue path both list it.
  for (const std::string target : {"/v1/call/list_container", "/v1/container/list"}) {
    // "all" is needed because the container is created but never started, and an engine lists only
    // running containers by default.
    auto listed = call(target, R"({"params":{"all":true},"confirm":false})");
    ASSERT_EQ(listed.status, 200u) << target << " " << listed.body;
    EXPECT_EQ(listed.content_type, "application/json");
    bool found = false;
    // The match is on the whole array: exactly one name, without the leading slash that the Engine
    // API puts before container names.
    for (const json& c : json::parse(listed.body)) found = found || c["Names"] == json::array({name});
    EXPECT_TRUE(found) << listed.body.substr(0, 300);
  }

  struct Case {
    std::string target, body;
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned status;
    std::string answer;
  };
  // Each case is refused before it can change anything, and the exact error text is compared. The
  // two removals name the real container: the first lacks confirm, the second has confirm=true but
  // an unreadable host, so only the header check stands between it and the container.
  const Case cases[] = {
      {"/v1/call/remove_container", json{{"params", {{"name", name}}}, {"confirm", false}}.dump(), {}, 400,
       R"({"error":"bad request: destructive requests require confirm=true"})"},
      {"/v1/call/trivy_dir", "{}", {{"X-Tidewharf-Host", "LOCALHOST"}}, 400,
       R"({"error":"host header is not allowed for this rpc"})"},
      {"/v1/call/list_container", "{}", {{"X-Tidewharf-Host", "no-such-host"}}, 404, R"({"error":"unknown host"})"},
      // A host id the daemon cannot read never falls back to the local
      // engine: the removal is refused and the container stays (below).
      {"/v1/call/remove_container", json{{"params", {{"name", name}}}, {"confirm", true}}.dump(),
       {{"X-Tidewharf-Host", "nas-\xc3\xbcn\xc3\xaf"}}, 400,
       R"({"error":"bad request: invalid X-Tidewharf-Host header"})"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.target, c.body, c.headers);
    EXPECT_EQ(answer.status, c.status) << c.target << " " << c.body.substr(0, 40);
    EXPECT_EQ(answer.body, c.answer);
  }
  // Asks the engine itself whether the container outlived both refused removals; the removal below
  // needs it to be there still.
  EXPECT_EQ(::tidewharf::testing::engine_request(*engine_, "GET", "/containers/" + name + "/json").status, 200);

  // The same removal with confirm=true and no host header goes through. On the call route a
  // successful removal answers 200; the 204 belongs to the method's own path,
  // /v1/container/remove.
  auto removed = call("/v1/call/remove_container", json{{"params", {{"name", name}}}, {"confirm", true}}.dump());
  EXPECT_EQ(removed.status, 200u) << removed.body;
  EXPECT_EQ(::tidewharf::testing::engine_request(*engine_, "GET", "/containers/" + name + "/json").status, 404);
}

// Calls resolve_stream_call_host directly, without HTTP, so the messages are the bare dispatch
// errors: "unknown host" here is the text that the call route wraps in a JSON error.
TEST_F(DaemonRouter, StreamedCallsResolveTheirHostBeforeTheStream) {
  const DaemonContext daemon(dir_.path(), "s3cret", "2026-01-01T00:00:00+00:00", std::make_shared<DaemonShared>(),
                             nullptr);
  auto context = make_daemon_backend_context(daemon);
  // Turns each attempt into a string: "resolved" when nothing was thrown, else the text of the
  // dispatch error. An exception of another type is not caught and fails the test.
  auto failure = [&](std::optional<std::string_view> header, std::string_view rpc) {
    try {
      ::tidewharf::testing::run_async([](core::rpc::BackendExecutionContext& c, std::optional<std::string_view> h,
                                         std::string_view r) -> asio::awaitable<void> {
        // Only the absence of an exception matters here; the resolved target itself is not
        // inspected.
        auto target = co_await core::rpc::resolve_stream_call_host(c, h, r);
        (void)target;
      }(*context, header, rpc));
    } catch (const core::rpc::RpcDispatchError& e) {
      return std::string(e.what());
    }
    return std::string("resolved");
  };
  EXPECT_EQ(failure(std::nullopt, "list_container"), "resolved");
  // A header with a byte outside TAB and 0x20..0x7E is refused, never read
  // as "no host".
  EXPECT_EQ(failure("LOCAL\x01HOST", "list_container"), "invalid X-Tidewharf-Host header");
  EXPECT_EQ(failure("no-such-host", "list_container"), "unknown host");
  // The host is a valid one, so the error can only come from the method name.
  EXPECT_EQ(failure("LOCALHOST", "no_such_rpc"), "unknown backend rpc route: no_such_rpc");
  // A missing header and an empty one are different inputs: with nullopt this method reports that
  // the header is required, while an empty string counts as a header that was sent and is refused
  // as not allowed.
  EXPECT_EQ(failure(std::nullopt, "trivy_dir"), "X-Tidewharf-Host required");
  EXPECT_EQ(failure("", "trivy_dir"), "host header is not allowed for this rpc");
}

// What a call gets before any method runs: the body's declaration and
// form, the name, the HTTP method and the streamed or session methods.
TEST_F(DaemonRouter, UnaryCallsAreCheckedInOrder) {
  // An empty content_type means that no Content-Type header is sent at all. The answer is compared
  // only when the status is not 200.
  struct Case {
    http::verb verb;
    std::string target, content_type, body;
    unsigned status;
    std::string answer;
  };
  const std::string json_type = "application/json";
  // The numbers sit on the limits. The text {"all": is 7 characters long, so parsing ends at
  // column 7. Of 200 opening brackets the 129th is refused, so 128 levels are the most that pass.
  // The body limit is 2 MiB, 2097152 bytes: one space more gives 413, while "{}" plus 2097150
  // spaces is exactly the limit and gives 200. Streamed and session methods answer 501 on the call
  // route, as they have no single reply to give there.
  const Case cases[] = {
      {http::verb::post, "/v1/call/list_container", "text/plain", "{}", 415,
       "Expected request with `Content-Type: application/json`"},
      // The body is read before the name is looked up.
      {http::verb::post, "/v1/call/no_such_rpc", "", "{}", 415,
       "Expected request with `Content-Type: application/json`"},
      {http::verb::post, "/v1/call/list_container", "application/json", "{\"all\":", 400,
       "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 7"},
      {http::verb::post, "/v1/call/list_container", "application/json", std::string(200, '[') + std::string(200, ']'),
       400, "Failed to parse the request body as JSON: recursion limit exceeded at line 1 column 129"},
      {http::verb::post, "/v1/call/list_container", "application/json", std::string(2 * 1024 * 1024 + 1, ' '), 413,
       "Failed to buffer the request body: length limit exceeded"},
      {http::verb::post, "/v1/call/no_such_rpc", "application/json", "{}", 404, ""},
      {http::verb::post, "/v1/call/pull_image", "application/json", "{}", 501, ""},
      {http::verb::post, "/v1/call/open_terminal_session", "application/json", "null", 501, ""},
      {http::verb::get, "/v1/call/list_container", "application/json", "", 405, ""},
      {http::verb::post, "/v1/nowhere", "application/json", "{}", 404, ""},
      // Parameters and a "+json" type pass; so does a bare record.
      {http::verb::post, "/v1/call/list_container", "Application/Problem+JSON; charset=utf-8", "{\"all\":false}",
       200, ""},
      {http::verb::post, "/v1/container/list", "application/json", "{}" + std::string(2 * 1024 * 1024 - 2, ' '),
       200, ""},
  };
  for (const auto& c : cases) {
    // Every case carries the valid token, so no refusal below can be a 401 in disguise.
    std::vector<std::pair<std::string, std::string>> headers = {{"Authorization", "Bearer s3cret"}};
    if (!c.content_type.empty()) headers.emplace_back("Content-Type", c.content_type);
    auto answer = exchange(port_, c.verb, c.target, headers, c.body);
    EXPECT_EQ(answer.status, c.status) << c.target << " " << c.content_type;
    // Which containers exist depends on the engine at that moment, so a successful listing is
    // checked for its shape alone, and the text comparison below is skipped.
    if (c.status == 200) {
      EXPECT_TRUE(json::parse(answer.body).is_array()) << answer.body.substr(0, 200);
      continue;
    }
    EXPECT_EQ(answer.body, c.answer) << c.target << " " << c.content_type;
    // Refusals that carry a message are plain text here, unlike the JSON error bodies of calls
    // that reached the dispatcher. Empty answers have no text whose type could be checked.
    if (!c.answer.empty()) {
      EXPECT_EQ(answer.content_type, "text/plain; charset=utf-8");
    }
  }
}

TEST_F(DaemonRouter, RemovalRouteAnswersNoContent) {
  // ASSERT_EQ returns from the function it stands in, so it needs one that returns void, as this
  // lambda does.
  auto create = [&](const std::string& name) {
    auto created = ::tidewharf::testing::engine_request(*engine_, "POST", "/containers/create?name=" + name,
                                                         R"({"Image":"tidewharf-test:latest","Cmd":["true"]})");
    ASSERT_EQ(created.status, 201) << created.body;
  };
  const std::string first = unique("rm204");
  create(first);
  auto removed = call("/v1/container/remove", json{{"params", {{"name", first}}}, {"confirm", true}}.dump());
  EXPECT_EQ(removed.status, 204u);
  EXPECT_TRUE(removed.body.empty());
  // The 204 has no body to confirm the removal, so the engine is asked directly.
  EXPECT_EQ(::tidewharf::testing::engine_request(*engine_, "GET", "/containers/" + first + "/json").status, 404);
  // Refusals keep their error bodies on this route.
  auto unconfirmed = call("/v1/container/remove", json{{"params", {{"name", first}}}, {"confirm", false}}.dump());
  // The container is already gone by now, yet the answer is about confirm: the confirmation is
  // checked before the container is looked for.
  EXPECT_EQ(unconfirmed.status, 400u);
  EXPECT_EQ(unconfirmed.body, R"({"error":"bad request: destructive requests require confirm=true"})");
}

}  // namespace
}  // namespace tidewharf::daemon
