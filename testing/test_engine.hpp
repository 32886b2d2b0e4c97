#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tidewharf::testing {

// The private engine the CTest fixture started for this test run.
struct TestEngine {
  std::string socket_path;  // the engine's Unix socket
  std::string docker_host;  // the same as "unix://<socket_path>"
};

// The name under which the fixture imported its busybox image; it is also
// tagged "alpine:latest".
inline constexpr const char* kTestImage = "tidewharf-test:latest";

// The engine, or nullopt with the reason it is unavailable in *why.
std::optional<TestEngine> test_engine(std::string* why);

// A plain HTTP/1.0 exchange with the engine over its Unix socket, for tests
// that check the engine's own view of what the code under test did.
struct EngineReply {
  int status = 0;
  std::string body;
};
// `head`: further header lines, each ending in "\r\n".
EngineReply engine_request(const TestEngine& engine, const std::string& method,
                           const std::string& path, const std::string& body = {}, const std::string& head = {});

// Creates and starts a container of the test image running `sh -c cmd`;
// its id. Throws std::runtime_error when the engine refuses either step.
std::string start_test_container(const TestEngine& engine, const std::string& name, const std::string& cmd);
void remove_test_container(const TestEngine& engine, const std::string& id);

}  // namespace tidewharf::testing

// Binds `var` to the test engine, or skips the test with the fixture's reason.
#define TIDEWHARF_REQUIRE_ENGINE(var)                                      \
  std::string var##_why;                                                   \
  auto var##_opt = ::tidewharf::testing::test_engine(&var##_why);          \
  if (!var##_opt) GTEST_SKIP() << "test engine unavailable: " << var##_why; \
  const ::tidewharf::testing::TestEngine& var = *var##_opt
