#include "gui/ipc/auth.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/async.hpp"

namespace tidewharf::gui::ipc {
namespace {

namespace asio = boost::asio;
using core::rpc::HttpHeader;
using core::rpc::HttpRequest;
using core::rpc::HttpResponse;

TEST(IpcAuthMiddleware, OnlyTheExactBearerTokenInTheFirstHeaderReachesTheRoute) {
  const std::string token = "0b9d3c2e-6f1a-4c1e-9a57-3f2b8d4e6a10";
  struct Case {
    const char* name;
    std::vector<HttpHeader> headers;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"exact", {{"Authorization", "Bearer " + token}}, true},
      {"header name in another case", {{"authorization", "Bearer " + token}}, true},
      {"missing", {}, false},
      {"small b", {{"Authorization", "bearer " + token}}, false},
      {"two blanks", {{"Authorization", "Bearer  " + token}}, false},
      {"trailing blank", {{"Authorization", "Bearer " + token + " "}}, false},
      {"trailing line break", {{"Authorization", "Bearer " + token + "\n"}}, false},
      {"byte above 0x7e", {{"Authorization", "Bearer " + token + "\x80"}}, false},
      {"wrong token", {{"Authorization", "Bearer x"}}, false},
      {"only the first of two counts", {{"Authorization", "Bearer x"}, {"Authorization", "Bearer " + token}}, false},
  };
  for (const auto& c : cases) {
    HttpRequest request{.method = "POST", .target = "/v1/gui/system-notification", .headers = c.headers, .body = "{}"};
    int runs = 0;
    const HttpResponse response = testing::run_async([&]() -> asio::awaitable<HttpResponse> {
      co_return co_await ipc_auth_middleware(request, token, [&runs](const HttpRequest& r) -> asio::awaitable<HttpResponse> {
        ++runs;
        co_return HttpResponse::json(204, r.body);
      });
    }());
    EXPECT_EQ(runs, c.passes ? 1 : 0) << c.name;
    if (c.passes) {
      EXPECT_EQ(response.status, 204) << c.name << ": the route's answer comes back unchanged";
      EXPECT_EQ(response.body, "{}") << c.name;
    } else {
      EXPECT_EQ(response.status, 401) << c.name;
      EXPECT_EQ(response.body, R"({"error":"unauthorized"})") << c.name;
    }
  }
}

}  // namespace
}  // namespace tidewharf::gui::ipc
