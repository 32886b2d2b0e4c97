#include "core/rpc/local_api_error.hpp"

#include <gtest/gtest.h>

#include "core/error/core_api_error.hpp"

namespace tidewharf::core::rpc {
namespace {

TEST(LocalApiError, RendersStatusBodyAndDiagnosticForm) {
  struct Case {
    LocalApiError error;
    std::uint16_t status;
    std::string body;
    std::string diagnostic;
  };
  const Case cases[] = {
      {LocalApiError::unauthorized(), 401, R"({"error":"unauthorized"})", "Unauthorized"},
      {LocalApiError::bad_request("x \"y\"\n"), 400, R"({"error":"bad request: x \"y\"\n"})",
       R"(BadRequest("x \"y\"\n"))"},
      {LocalApiError::host_header_unexpected(), 400, R"({"error":"host header is not allowed for this rpc"})",
       "HostHeaderUnexpected"},
      {LocalApiError::unknown_host(), 404, R"({"error":"unknown host"})", "UnknownHost"},
      {LocalApiError::io("disk\\full"), 500, R"({"error":"disk\\full"})", R"(Io("disk\\full"))"},
      {LocalApiError::json("eof"), 500, R"({"error":"eof"})", R"(Json("eof"))"},
      {LocalApiError::core("not found: c1"), 500, R"({"error":"not found: c1"})", R"(Core("not found: c1"))"},
      {LocalApiError::other("o\x01"), 500, "{\"error\":\"o\\u0001\"}", R"(Other("o\u{1}"))"},
      {LocalApiError::semantic(409, "busy", "in use"), 409, R"({"error":{"code":"busy","message":"in use"}})",
       R"(Semantic { status: 409, code: "busy", message: "in use", details: None })"},
      // Keys in byte order: details between code and message, its own keys
      // sorted too; a null details is written.
      {LocalApiError::semantic(429, "c", "m", nlohmann::ordered_json{{"b", 1}, {"a", 2}}), 429,
       R"({"error":{"code":"c","details":{"a":2,"b":1},"message":"m"}})",
       R"(Semantic { status: 429, code: "c", message: "m", details: Some({"b":1,"a":2}) })"},
      {LocalApiError::semantic(409, "c", "m", nlohmann::ordered_json(nullptr)), 409,
       R"({"error":{"code":"c","details":null,"message":"m"}})",
       R"(Semantic { status: 409, code: "c", message: "m", details: Some(null) })"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.http_status(), c.status) << c.diagnostic;
    EXPECT_EQ(c.error.body(), c.body) << c.diagnostic;
    EXPECT_EQ(c.error.diagnostic(), c.diagnostic);
  }
}

TEST(LocalApiError, KeepsTheDispatchersErrorAndTheCorePrefix) {
  using error::CoreApiError;
  auto invalid = LocalApiError::from_dispatch_error(
      rpc_error_from_engine_error(CoreApiError::invalid_param("bad name")));
  EXPECT_EQ(invalid.kind(), LocalApiError::Kind::BadRequest);
  EXPECT_STREQ(invalid.what(), "bad request: invalid param: bad name");
  auto missing = LocalApiError::from_dispatch_error(
      rpc_error_from_engine_error(CoreApiError::not_found("c1")));
  EXPECT_EQ(missing.kind(), LocalApiError::Kind::Core);
  EXPECT_STREQ(missing.what(), "not found: c1");
  auto semantic = LocalApiError::from_dispatch_error(RpcDispatchError::semantic(501, "fleet_not_supported", "m"));
  EXPECT_EQ(semantic.body(), R"({"error":{"code":"fleet_not_supported","message":"m"}})");
  EXPECT_EQ(LocalApiError::from_dispatch_error(RpcDispatchError::serialization("eof")).kind(),
            LocalApiError::Kind::Json);
}

TEST(HubErrorMapping, GivesEachCaseItsStatusCodeAndDetails) {
  using K = HubFailure::Kind;
  struct Case {
    HubFailure failure;
    std::string body;
    std::uint16_t status;
  };
  const Case cases[] = {
      {{.kind = K::NotFound}, R"({"error":{"code":"hub_not_found","message":"docker hub returned 404"}})", 404},
      {{.kind = K::RateLimited}, R"({"error":{"code":"hub_rate_limited","message":"docker hub rate limited"}})", 429},
      {{.kind = K::RateLimited, .retry_after_secs = 30},
       R"({"error":{"code":"hub_rate_limited","details":{"retry_after_secs":30},"message":"docker hub rate limited"}})",
       429},
      {{.kind = K::Network, .text = "dns"}, R"({"error":{"code":"network_unavailable","message":"dns"}})", 502},
      {{.kind = K::InvalidResponse, .text = "eof"}, R"({"error":{"code":"hub_response_invalid","message":"eof"}})",
       502},
      {{.kind = K::InvalidInput, .text = "seg"}, R"({"error":{"code":"hub_invalid_input","message":"seg"}})", 400},
      {{.kind = K::UnexpectedStatus, .status = 503},
       R"({"error":{"code":"hub_unexpected_status","details":{"upstream_status":503},"message":"docker hub returned 503"}})",
       502},
  };
  for (const auto& c : cases) {
    const auto e = LocalApiError::from_dispatch_error(hub_error_to_api_error(c.failure));
    EXPECT_EQ(e.http_status(), c.status) << c.body;
    EXPECT_EQ(e.body(), c.body);
  }
}

}  // namespace
}  // namespace tidewharf::core::rpc
