/*
 * Runs the endpoint's token guard over a table of header lists and checks which of them it lets
 * through. An empty optional from ipc_auth_middleware means that the request may go on, while a
 * filled one is the refusal, checked here for status 401 and its exact JSON body.
 */
#include "gui/ipc/auth.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tidewharf::gui::ipc {
namespace {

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
  // The near misses pin that the header's value is compared byte for byte, with nothing trimmed or
  // case-folded, while the header's name may differ in case. In the last row the right token comes
  // second and does not help.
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
    const HttpRequest head{.method = "POST", .target = "/v1/gui/system-notification", .headers = c.headers};
    const std::optional<HttpResponse> refused = ipc_auth_middleware(head, token);
    EXPECT_EQ(refused.has_value(), !c.passes) << c.name;
    if (refused) {
      EXPECT_EQ(refused->status, 401) << c.name;
      EXPECT_EQ(refused->body, R"({"error":"unauthorized"})") << c.name;
    }
  }
}

}  // namespace
}  // namespace tidewharf::gui::ipc
