/*
 * Builds a real router with build_backend_router and sends requests through handle() without any
 * socket, checking status, headers and body. The fixture's call handler records each call it gets
 * and picks its outcome from the rpc name, so a test can tell a request refused by the router from
 * one that reached the handler. Most tests go through the fixture's send(); the build-failure test
 * and the one comparing refuse_head() with handle() make their own configuration. The lifecycle
 * test also installs a lifecycle handle and has to clear it again before it ends.
 */
#include "core/rpc/router.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "core/backend_host/lifecycle.hpp"
#include "core/rpc/local_api_error.hpp"
#include "json/text_reader.hpp"
#include "testing/async.hpp"

namespace tidewharf::core::rpc {
namespace {

namespace asio = boost::asio;
using testing::run_async;

constexpr std::string_view kToken = "t0ken";

// Each entry takes a different way through the router: a callable method at its own path, a
// streaming one without a call route, a callable one whose path also fits "/v1/call/{rpc}", and a
// session, which is registered for GET instead of POST. RouterConfig takes the table as a span, so
// it lives at namespace scope and outlasts every router built over it.
const RpcRouteEntry kRoutes[] = {
    {.rpc = "list_container", .path = "/v1/container/list", .method = RpcMethod::list_container,
     .host_binding = RpcHostBinding::optional, .callable = true},
    {.rpc = "follow_logs", .path = "/v1/container/logs/follow", .method = RpcMethod::follow_logs,
     .host_binding = RpcHostBinding::optional, .streaming = true},
    {.rpc = "scheduler_list", .path = "/v1/call/scheduler_list", .method = RpcMethod::scheduler_list,
     .callable = true, .daemon_only = true},
    {.rpc = "open_terminal_session", .path = "/v1/terminal/session", .method = RpcMethod::open_terminal_session,
     .session = true},
};

// A router over the small route table above whose call handler records
// what it was given and answers with it.
struct Fixture {
  // Grows in the order the calls arrive; a request the router refuses by itself adds nothing,
  // which several tests rely on.
  std::vector<RpcCallRequest> calls;
  std::shared_ptr<const Router> router;

  // The call handler captures this, so the router writes into this very object: use a fixture
  // where it was made, since a copy's router would still record into the original.
  explicit Fixture(RouterState state = {.token = std::string(kToken), .started_at = "2026-01-01T00:00:00+00:00"},
                   OverrideTable overrides = {}) {
    RouterConfig config{
        .state = std::move(state),
        .call = [this](RpcCallRequest call) -> asio::awaitable<RpcDispatchOutcome> {
          // Recorded before the branches below, so calls that end in a throw or in not_found are
          // counted too.
          calls.push_back(call);
          if (call.rpc == "fail_bad") throw RpcDispatchError::bad_request("invalid request body: x");
          if (call.rpc == "fail_semantic") throw RpcDispatchError::semantic(409, "busy", "in use");
          if (call.rpc == "fail_plain") throw std::runtime_error("boom");
          if (call.rpc == "missing") co_return RpcDispatchOutcome::not_found();
          co_return RpcDispatchOutcome::answer(nlohmann::json{{"rpc", call.rpc}, {"body", call.body}});
        },
        .routes = kRoutes,
        .overrides = std::move(overrides),
        .schema = {.document = [](const std::optional<std::string>& format) {
                     // Echoes the format the router read from the query; "none" stands for a query
                     // without one.
                     return nlohmann::ordered_json{{"format", format.value_or("none")}};
                   },
                   .entry = [](std::string_view rpc, const std::optional<std::string>&)
                       -> std::optional<nlohmann::ordered_json> {
                     // The one name with an entry; any other gives none, which the schema route
                     // turns into an empty 404.
                     if (rpc != "list_container") return std::nullopt;
                     return nlohmann::ordered_json{{"rpc", rpc}};
                   }},
        .call_catalogue_routes = true,
    };
    router = build_backend_router(std::move(config));
  }

  // Sends a valid token unless told otherwise. Passing std::nullopt leaves the Authorization
  // header out, while "" sends it with an empty value; both cases are tested.
  HttpResponse send(std::string method, std::string target, std::optional<std::string> authorization = "Bearer t0ken",
                    std::vector<HttpHeader> extra = {}, std::string body = {}) {
    HttpRequest request{.method = std::move(method), .target = std::move(target), .headers = std::move(extra),
                        .body = std::move(body)};
    if (authorization) request.headers.push_back({"Authorization", *authorization});
    return run_async(router->handle(std::move(request)));
  }
};

TEST(Router, PingAnswersTheIdentityInKeyOrderLeavingOutAbsentTexts) {
  Fixture plain;
  auto answer = plain.send("GET", "/_ipc/ping");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("content-type"), "application/json");
  // Compared as text and not as parsed JSON, because key order is part of what is checked. The
  // router runs in the test's own process, so getpid() gives the expected pid.
  EXPECT_EQ(answer.body, "{\"version\":1,\"pid\":" + std::to_string(::getpid()) +
                             ",\"startedAt\":\"2026-01-01T00:00:00+00:00\"}");

  Fixture full({.token = "t0ken", .started_at = "s", .gui_version = "g", .server_version = "v", .server_kind = "daemon"});
  EXPECT_EQ(full.send("GET", "/_ipc/ping").body, "{\"version\":1,\"pid\":" + std::to_string(::getpid()) +
                                                     ",\"startedAt\":\"s\",\"guiVersion\":\"g\",\"serverVersion\":\"v\","
                                                     "\"serverKind\":\"daemon\"}");
}

TEST(Router, EveryRegisteredRouteNeedsTheExactBearerToken) {
  Fixture f;
  // Near misses, each wrong in one respect: header missing, value empty, scheme in lower case, two
  // spaces, a trailing space, one byte short, one byte too many, another scheme.
  const std::optional<std::string> refused[] = {std::nullopt, "", "bearer t0ken", "Bearer  t0ken", "Bearer t0ken ",
                                                "Bearer t0ke", "Bearer t0ken\x7f", "Basic t0ken"};
  // "/v1/schema/x" has no schema entry, yet it must answer 401 and not 404: the token is checked
  // before the entry is looked up.
  for (const auto& target : {std::string("/_ipc/ping"), std::string("/v1/schema"), std::string("/v1/schema/x")}) {
    for (const auto& auth : refused) {
      auto answer = f.send("GET", target, auth);
      EXPECT_EQ(answer.status, 401) << target << " " << auth.value_or("(none)");
      EXPECT_TRUE(answer.body.empty());
    }
  }
  // The last path would answer 501 with a good token, so even a route with no handler behind it
  // asks for the token first.
  for (const auto& target : {"/v1/call/list_container", "/v1/container/list", "/v1/container/logs/follow"}) {
    EXPECT_EQ(f.send("POST", target, "Bearer wrong").status, 401) << target;
  }
  EXPECT_EQ(f.send("GET", "/v1/terminal/session", std::nullopt).status, 401);
  EXPECT_TRUE(f.calls.empty());
}

TEST(Router, UnknownPathsAndMethodsAnswerBeforeTheTokenCheck) {
  Fixture f;
  struct Case {
    std::string method, target;
    std::uint16_t status;
    std::string allow;
  };
  // The {rpc} segment must be exactly one non-empty segment, so "/v1/call/" and "/v1/call/a/b"
  // match no route. A path registered for GET lists HEAD in Allow as well, with no space after the
  // comma.
  const Case cases[] = {
      {"GET", "/nowhere", 404, ""},
      {"GET", "/", 404, ""},
      {"POST", "/v1/call", 404, ""},
      {"POST", "/v1/call/", 404, ""},
      {"POST", "/v1/call/a/b", 404, ""},
      {"POST", "/_ipc/ping", 405, "GET,HEAD"},
      {"DELETE", "/v1/schema/list_container", 405, "GET,HEAD"},
      {"GET", "/v1/call/list_container", 405, "POST"},
      {"GET", "/v1/container/list", 405, "POST"},
      {"POST", "/v1/terminal/session", 405, "GET,HEAD"},
  };
  for (const auto& c : cases) {
    // Each case runs without a token and with the right one; equal answers show that the token
    // plays no part in them.
    for (const auto& auth : {std::optional<std::string>{}, std::optional<std::string>{"Bearer t0ken"}}) {
      auto answer = f.send(c.method, c.target, auth);
      EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target;
      // A missing Allow header reads as "", so the 404 rows also check that none is sent.
      EXPECT_EQ(answer.header("Allow").value_or(""), c.allow) << c.target;
      EXPECT_TRUE(answer.body.empty());
    }
  }
}

TEST(Router, HeadIsServedByTheGetRoute) {
  Fixture f;
  auto get = f.send("GET", "/_ipc/ping");
  auto head = f.send("HEAD", "/_ipc/ping");
  EXPECT_EQ(head.status, 200);
  // The server drops the body of a HEAD answer but keeps its length.
  EXPECT_EQ(head.body, get.body);
  EXPECT_EQ(f.send("HEAD", "/_ipc/ping", std::nullopt).status, 401);
  // HEAD comes only with a GET route; the call route has POST alone.
  EXPECT_EQ(f.send("HEAD", "/v1/call/list_container").status, 405);
}

TEST(Router, CallRouteHandsOnNameHostAndBody) {
  Fixture f;
  // The query must not end up in the rpc name, and the lower-case header name must still be found.
  // The host value itself is handed on with its case unchanged.
  auto answer = f.send("POST", "/v1/call/list_container?x=1", "Bearer t0ken",
                       {{"x-tidewharf-host", "LOCALHOST"}}, R"({"params":{},"confirm":false})");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(json::parse(answer.body)["body"], R"({"params":{},"confirm":false})");
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].rpc, "list_container");
  // The name is in the catalogue, but the request came in through the call pattern and not at
  // "/v1/container/list", so no entry is set.
  EXPECT_EQ(f.calls[0].entry, nullptr);
  EXPECT_EQ(f.calls[0].host, "LOCALHOST");

  // A host value with a byte outside TAB and 0x20..0x7E is refused before
  // the call runs (never taken for "no host", which means the local engine);
  // an empty one stays an empty host id.
  for (const std::string bad : {"h\x01st", "caf\xc3\xa9", "nas-\xc3\xbcn\xc3\xaf", "x\x7f"}) {
    SCOPED_TRACE(bad);
    auto refused = f.send("POST", "/v1/call/a", "Bearer t0ken", {{"X-Tidewharf-Host", bad}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(json::parse(refused.body)["error"], "bad request: invalid X-Tidewharf-Host header");
  }
  f.send("POST", "/v1/call/a", "Bearer t0ken", {{"X-Tidewharf-Host", ""}});
  // A TAB inside the value is allowed, and of two host headers the first one counts.
  f.send("POST", "/v1/call/a", "Bearer t0ken", {{"X-Tidewharf-Host", "a\tb"}, {"X-Tidewharf-Host", "second"}});
  // One call from the top of the test and the two just sent; the four refused values added none.
  ASSERT_EQ(f.calls.size(), 3u);
  EXPECT_EQ(f.calls[1].host, "");
  EXPECT_EQ(f.calls[2].host, "a\tb");
}

TEST(Router, FixedCataloguePathsWinOverTheCallPattern) {
  Fixture f;
  // scheduler_list has its own route at /v1/call/scheduler_list.
  auto answer = f.send("POST", "/v1/call/scheduler_list");
  EXPECT_EQ(answer.status, 200);
  ASSERT_EQ(f.calls.size(), 1u);
  // A null entry here would mean the "/v1/call/{rpc}" pattern had taken the request, since that
  // route also hands on the name scheduler_list.
  ASSERT_NE(f.calls[0].entry, nullptr);
  EXPECT_EQ(f.calls[0].entry->method, RpcMethod::scheduler_list);
  EXPECT_EQ(f.send("POST", "/v1/container/list").status, 200);
  EXPECT_EQ(f.calls.back().rpc, "list_container");
  ASSERT_NE(f.calls.back().entry, nullptr);
}

TEST(Router, CatalogueRoutesWithoutAHandlerAnswerNotImplemented) {
  Fixture f;
  // The fixture sets call_catalogue_routes, but neither of these entries is callable, so they stay
  // placeholders and the call handler is not run.
  EXPECT_EQ(f.send("POST", "/v1/container/logs/follow").status, 501);
  EXPECT_EQ(f.send("GET", "/v1/terminal/session").status, 501);
  EXPECT_EQ(f.send("HEAD", "/v1/terminal/session").status, 501);
  EXPECT_TRUE(f.calls.empty());
}

TEST(Router, OverridesReplaceThePlaceholderOnTheirMethodsOnly) {
  OverrideTable overrides;
  overrides[RpcMethod::follow_logs] = {
      .methods = {"POST", "PUT"},
      .handler = [](const HttpRequest& request, const RpcRouteEntry& entry) -> asio::awaitable<HttpResponse> {
        // Echoes the entry's name and the request's method, proving that the handler is given
        // both.
        co_return HttpResponse::json(202, "\"" + std::string(entry.rpc) + " " + request.method + "\"");
      }};
  // No entry in kRoutes has this method, so the override must be ignored: its empty method list
  // and unset handler must not make the build fail.
  overrides[RpcMethod::wsl_unregister] = {};
  Fixture f({.token = "t0ken"}, std::move(overrides));
  EXPECT_EQ(f.send("POST", "/v1/container/logs/follow").body, "\"follow_logs POST\"");
  EXPECT_EQ(f.send("PUT", "/v1/container/logs/follow").status, 202);
  auto refused = f.send("GET", "/v1/container/logs/follow");
  EXPECT_EQ(refused.status, 405);
  // Allow follows the order of the override's method list, and there is no HEAD because GET is not
  // among them.
  EXPECT_EQ(refused.header("Allow"), "POST,PUT");
}

TEST(Router, FailuresBecomeErrorBodies) {
  Fixture f;
  struct Case {
    std::string rpc;
    std::uint16_t status;
    std::string body;
  };
  // A bad_request message gains the "bad request: " prefix, a semantic error nests its code and
  // message in an object, and any other exception gives its what() text with a 500. "missing"
  // doesn't throw: it is an ordinary outcome with an empty body.
  const Case cases[] = {
      {"fail_bad", 400, R"({"error":"bad request: invalid request body: x"})"},
      {"fail_semantic", 409, R"({"error":{"code":"busy","message":"in use"}})"},
      {"fail_plain", 500, R"({"error":"boom"})"},
      {"missing", 404, ""},
  };
  for (const auto& c : cases) {
    auto answer = f.send("POST", "/v1/call/" + c.rpc);
    EXPECT_EQ(answer.status, c.status) << c.rpc;
    EXPECT_EQ(answer.body, c.body) << c.rpc;
  }
}

TEST(Router, SchemaRoutesReadTheFormatAndAnswerMissingEntriesWithAnEmpty404) {
  Fixture f;
  EXPECT_EQ(f.send("GET", "/v1/schema").body, R"({"format":"none"})");
  EXPECT_EQ(f.send("GET", "/v1/schema?format=mcp-tools").body, R"({"format":"mcp-tools"})");
  // The format is found after another parameter and percent-decoded, %2D being "-".
  EXPECT_EQ(f.send("GET", "/v1/schema?a=b&format=mcp%2Dtools").body, R"({"format":"mcp-tools"})");
  EXPECT_EQ(f.send("GET", "/v1/schema/list_container").body, R"({"rpc":"list_container"})");
  auto unknown = f.send("GET", "/v1/schema/no_such_rpc");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_TRUE(unknown.body.empty());
}

TEST(Router, TwoRoutesForOnePathAndMethodFailTheBuild) {
  // The session flag matters: it makes this a GET route, the method "/_ipc/ping" is already
  // registered for.
  const RpcRouteEntry clash[] = {
      {.rpc = "list_container", .path = "/_ipc/ping", .method = RpcMethod::list_container, .session = true}};
  EXPECT_THROW(build_backend_router({.routes = clash}), std::invalid_argument);
  // Not a clash but a malformed path, without a leading slash and with an empty segment; it fails
  // the build with the same exception type.
  const RpcRouteEntry broken[] = {{.rpc = "list_container", .path = "v1//x", .method = RpcMethod::list_container}};
  EXPECT_THROW(build_backend_router({.routes = broken}), std::invalid_argument);
}

TEST(Router, PlainAndSessionRoutesHoldAnActivityWhileTheHandlerRuns) {
  auto lifecycle = backend_host::new_daemon_lifecycle(std::chrono::hours(1));
  // The fixture is never given the lifecycle; the router reaches it through this installed handle.
  backend_host::install_lifecycle_handle(lifecycle);
  std::vector<std::uint64_t> seen;
  OverrideTable overrides;
  // Notes how many activities are held at the moment the handler runs. It refers to locals
  // declared before the fixture, so they outlive the router that holds it.
  auto record = [&](const HttpRequest&, const RpcRouteEntry&) -> asio::awaitable<HttpResponse> {
    seen.push_back(lifecycle->active_count());
    co_return HttpResponse::empty(200);
  };
  overrides[RpcMethod::follow_logs] = {.methods = {"POST"}, .handler = record};
  overrides[RpcMethod::open_terminal_session] = {.methods = {"GET"}, .handler = record};
  Fixture f({.token = "t0ken"}, std::move(overrides));
  f.send("GET", "/v1/terminal/session");
  f.send("POST", "/v1/container/logs/follow");
  EXPECT_EQ(f.send("POST", "/v1/call/x", "Bearer no").status, 401);
  // Whatever was held during a request must be released once it is answered, and the refused call
  // must leave nothing behind.
  EXPECT_EQ(lifecycle->active_count(), 0u);
  // Cleared so that later tests in this process don't run against this lifecycle.
  backend_host::clear_lifecycle_handle();
  // In sending order: the session handler saw one activity held, the streaming handler saw none.
  EXPECT_THAT(seen, ::testing::ElementsAre(1u, 0u));
}

// The server answers what the head decides before it reads a body, so the
// head alone must give every refusal handle() gives, and only those; an own
// route's guard takes the place of the token check, and an own route
// without one keeps it.
TEST(Router, TheHeadAloneGivesEveryRefusal) {
  const auto answer_204 = [](const HttpRequest&) -> asio::awaitable<HttpResponse> {
    co_return HttpResponse::empty(204);
  };
  RouterConfig config{.state = {.token = std::string(kToken)},
                      .call = [](RpcCallRequest) -> asio::awaitable<RpcDispatchOutcome> {
                        co_return RpcDispatchOutcome::answer(nlohmann::json(nullptr));
                      }};
  // The guard looks only for the presence of X-Pass and refuses with a JSON body, which sets its
  // 401 apart from the router's empty one.
  config.own_routes.push_back({.path = "/own/guarded", .method = "POST", .handler = answer_204,
                               .guard = [](const HttpRequest& head) -> std::optional<HttpResponse> {
                                 if (head.header("X-Pass")) return std::nullopt;
                                 return HttpResponse::json(401, R"({"error":"unauthorized"})");
                               }});
  config.own_routes.push_back({.path = "/own/plain", .method = "POST", .handler = answer_204});
  auto router = build_backend_router(std::move(config));
  struct Case {
    std::string method, target;
    std::vector<HttpHeader> headers;
    std::uint16_t status;  // 0: the route's handler runs
    std::string body;
  };
  const HttpHeader token{"Authorization", "Bearer t0ken"};
  // The guarded route refuses a request with the right token and accepts one with X-Pass and no
  // token, so the router's own check isn't run there. "/own/plain" behaves the other way round.
  const Case cases[] = {
      {"POST", "/nowhere", {}, 404, ""},
      {"GET", "/v1/call/x", {token}, 405, ""},
      {"POST", "/v1/call/x", {}, 401, ""},
      {"POST", "/v1/call/x", {{"Authorization", "Bearer t0ken "}}, 401, ""},
      {"POST", "/v1/call/x", {token}, 0, ""},
      {"POST", "/own/guarded", {token}, 401, R"({"error":"unauthorized"})"},
      {"POST", "/own/guarded", {{"X-Pass", "1"}}, 0, ""},
      {"POST", "/own/plain", {}, 401, ""},
      {"POST", "/own/plain", {token}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    HttpRequest request{.method = c.method, .target = c.target, .headers = c.headers, .body = "{}"};
    // Both calls get the same request, so a difference between them can only come from the router.
    const std::optional<HttpResponse> refused = router->refuse_head(request);
    const HttpResponse handled = run_async(router->handle(request));
    if (c.status == 0) {
      EXPECT_FALSE(refused);
      // Rows that get through end in different statuses, 200 from the call route and 204 from the
      // own routes, so only the absence of a 401 is checked.
      EXPECT_NE(handled.status, 401);
      continue;
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, c.status);
    EXPECT_EQ(refused->body, c.body);
    EXPECT_EQ(handled.status, c.status);
    EXPECT_EQ(handled.body, c.body);
  }
}

}  // namespace
}  // namespace tidewharf::core::rpc
