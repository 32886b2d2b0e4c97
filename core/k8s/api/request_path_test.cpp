#include "core/k8s/api/request_path.hpp"

#include <gtest/gtest.h>

#include "core/k8s/api/kube_error.hpp"

namespace tidewharf::core::k8s::api {
namespace {

const ResourceType kPods{"", "v1", "pods", true};
const ResourceType kDeployments{"apps", "v1", "deployments", true};
const ResourceType kNodes{"", "v1", "nodes", false};

TEST(RequestPath, BuildsEncodedTargets) {
  EXPECT_EQ(resource_path(kPods, std::nullopt), "/api/v1/pods");
  EXPECT_EQ(resource_path(kPods, "shop", "cart", "log"), "/api/v1/namespaces/shop/pods/cart/log");
  EXPECT_EQ(resource_path(kDeployments, "a b", "x:y"), "/apis/apps/v1/namespaces/a%20b/deployments/x%3Ay");
  EXPECT_EQ(resource_path(kNodes, "ignored", "n\xC3\xA9"), "/api/v1/nodes/n%C3%A9");
  EXPECT_EQ(query_string({{"fieldSelector", "a=b,c=d"}, {"limit", "5"}}), "?fieldSelector=a%3Db%2Cc%3Dd&limit=5");
  EXPECT_EQ(query_string({}), "");
}

TEST(RequestPath, RefusesSegmentsThatWouldReachAnotherObject) {
  struct Case {
    std::optional<std::string> ns;
    std::string name;
    const char* error;
  } cases[] = {
      {"shop", "", "Failed to build request: failed to validate request: A non-empty name is required"},
      {"", "cart", "Failed to build request: failed to validate request: A non-empty namespace is required"},
      {"shop", ".", "Failed to build request: failed to validate request: `.` is not a valid path segment"},
      {"..", "cart", "Failed to build request: failed to validate request: `..` is not a valid path segment"},
      {"shop", "a/b", "Failed to build request: failed to validate request: `a/b` is not a valid path segment"},
      {"shop", "%2e%2e", "Failed to build request: failed to validate request: `%2e%2e` is not a valid path segment"},
  };
  for (const auto& c : cases) {
    try {
      resource_path(kPods, c.ns, c.name);
      ADD_FAILURE() << c.name;
    } catch (const KubeError& e) {
      EXPECT_EQ(e.kind(), KubeError::Kind::BuildRequest);
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(KubeErrorText, StatusBodiesAndOthers) {
  auto status = read_api_status(
      R"({"kind":"Status","apiVersion":"v1","status":"Failure","message":"pods \"x\" not found","reason":"NotFound","code":404})");
  ASSERT_TRUE(status);
  auto error = KubeError::api(404, status);
  EXPECT_STREQ(error.what(),
               R"(ApiError: pods "x" not found: NotFound (status: "Failure", message: "pods \"x\" not found", reason: "NotFound", code: 404))");
  EXPECT_EQ(error.http_code(), 404u);
  for (const char* body : {"<html>secret</html>", R"({"kind":"Pod"})", ""}) {
    auto other = KubeError::api(502, read_api_status(body));
    EXPECT_STREQ(other.what(), "ApiError: HTTP status 502") << body;
  }
  EXPECT_EQ(KubeError::timeout("x").http_code(), 0u);
}

}  // namespace
}  // namespace tidewharf::core::k8s::api
