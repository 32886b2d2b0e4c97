/*
 * Follows a table of core errors from construction through kind(), code(), what() and the
 * envelope, then checks that a wrapped engine error can be read back with its own kind and status.
 */
#include "core/error/core_api_error.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tidewharf::core::error {
namespace {

TEST(CoreApiError, CodeAndTextOfEveryVariant) {
  struct Case {
    CoreApiError error;
    CoreApiError::Kind kind;
    std::string code, text;
  } cases[] = {
      {DockerError::api(404, "No such volume: v1"), CoreApiError::Kind::Docker, "docker_error",
       "Docker responded with status code 404: No such volume: v1"},
      {DockerError::timeout("unix:///run/e.sock"), CoreApiError::Kind::Docker, "docker_error",
       "the engine at unix:///run/e.sock did not answer in time"},
      {CoreApiError::host_resolve("db: remote host h1 not found or missing credentials"),
       CoreApiError::Kind::HostResolve, "unknown_host", "db: remote host h1 not found or missing credentials"},
      {CoreApiError::invalid_param("name is empty"), CoreApiError::Kind::InvalidParam, "invalid_param",
       "invalid param: name is empty"},
      {CoreApiError::invalid_param(""), CoreApiError::Kind::InvalidParam, "invalid_param", "invalid param: "},
      {CoreApiError::not_found("volume v1"), CoreApiError::Kind::NotFound, "not_found", "not found: volume v1"},
      {IoError::from(std::make_error_code(std::errc::permission_denied)), CoreApiError::Kind::Io, "io_error",
       "Permission denied"},
      {CoreApiError::other("engine said no"), CoreApiError::Kind::Other, "other_error", "engine said no"},
  };
  std::set<std::string> codes;
  // For not_found("volume v1") the code must be not_found and the text "not found: volume v1", and
  // the envelope must repeat both.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    EXPECT_EQ(c.error.code(), c.code) << c.text;
    EXPECT_EQ(std::string(c.error.what()), c.text);
    const ErrorEnvelope envelope = error_envelope(c.error);
    EXPECT_EQ(envelope.code, c.code);
    EXPECT_EQ(envelope.message, c.text);
    codes.insert(c.code);
  }
  // The eight rows cover six kinds, Docker and InvalidParam twice each, so six distinct codes mean
  // that no two kinds share a wire word.
  EXPECT_EQ(codes.size(), 6u);
}

TEST(CoreApiError, KeepsTheEngineErrorWhole) {
  // This form compiles only while the DockerError constructor stays implicit, which operations
  // passing errors up rely on.
  const CoreApiError e = DockerError::api(409, "conflict");
  ASSERT_NE(e.docker(), nullptr);
  EXPECT_EQ(e.docker()->kind(), DockerError::Kind::Api);
  EXPECT_EQ(e.docker()->status(), 409u);
  EXPECT_EQ(e.text(), nullptr);
}

}  // namespace
}  // namespace tidewharf::core::error
