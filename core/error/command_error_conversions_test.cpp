#include "core/error/command_error_conversions.hpp"

#include <gtest/gtest.h>

#include "core/error/command_error_json.hpp"
#include "core/rpc/daemon_client.hpp"

namespace tidewharf::core::error {
namespace {

using K = CommandError::Kind;

TEST(CommandErrorConversions, EngineErrorsKeepTheirTextsWithoutPrefixes) {
  struct Case {
    CoreApiError from;
    K kind;
    std::string message;
  } cases[] = {
      {CoreApiError(DockerError::api(404, "No such container: c1")), K::DockerApiError,
       "Docker responded with status code 404: No such container: c1"},
      {CoreApiError::host_resolve("unknown host h9"), K::Other, "unknown host h9"},
      {CoreApiError::invalid_param("bad name"), K::Command, "bad name"},
      {CoreApiError::not_found("volume v1"), K::NotFound, "volume v1"},
      {CoreApiError::other("boom"), K::Other, "boom"},
      {CoreApiError(IoError::from(std::make_error_code(std::errc::permission_denied))), K::IoError,
       std::make_error_code(std::errc::permission_denied).message()},
  };
  for (const auto& c : cases) {
    CommandError e = engine_error_into_command_error(c.from);
    EXPECT_EQ(e.kind(), c.kind) << c.from.what();
    EXPECT_EQ(e.message(), c.message) << c.from.what();
  }
}

TEST(CommandErrorConversions, DaemonErrorsAsTheFrontEndReceivesThem) {
  using rpc::DaemonClientError;
  struct Case {
    DaemonClientError from;
    std::string json;
  } cases[] = {
      {DaemonClientError::transport("connection refused"),
       R"({"type":"DaemonUnavailable","message":"Daemon unavailable: transport: connection refused","reason":"transport: connection refused"})"},
      {DaemonClientError::http(503, ""),
       R"({"type":"DaemonUnavailable","message":"Daemon unavailable: HTTP 503: ","reason":"HTTP 503: "})"},
      {DaemonClientError::http(500, "oops"),
       R"({"type":"DaemonUnavailable","message":"Daemon unavailable: HTTP 500: oops","reason":"HTTP 500: oops"})"},
      {DaemonClientError::decode("missing field `x`"),
       R"({"type":"Other","message":"decode daemon response: missing field `x`"})"},
      {DaemonClientError::semantic({"not_found", "no task", std::nullopt}),
       R"({"type":"DaemonDispatch","message":"no task","code":"not_found"})"},
      {DaemonClientError::semantic({"invalid", "bad", nlohmann::json{{"field", "cron"}}}),
       R"({"type":"DaemonDispatch","message":"bad","code":"invalid","details":{"field":"cron"}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_error_json(daemon_client_error_into_command_error(c.from)).dump(), c.json) << c.from.what();
  }
}

}  // namespace
}  // namespace tidewharf::core::error
