/*
 * Covers the naming of the probe image by itself, and the two registry commands through a real
 * engine against a registry started for the test. The engine tests also need docker-registry
 * installed and are skipped without it. The login test goes through accepted, refused and
 * unreachable cases, and the inspection test first tags and pushes an image so that there is a
 * record to fetch.
 */
#include "gui/commands/image/registry.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "gui/commands/engine_command_test_support.hpp"
#include "platform/base64.hpp"
#include "testing/local_registry.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

using test_support::EngineCommands;

// The cases pin that all trailing slashes go but an inner path stays, and that both the scheme and
// "dockerhub" are matched in lower case only: "DockerHub" is treated like any other registry type.
TEST(RegistryCommands, ProbeImageKeepsAllButTheSchemeAndTrailingSlashes) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"https://reg.example:5000//", "harbor", "reg.example:5000/test-connection-probe:latest"},
      {"http://reg.example/team", "other", "reg.example/team/test-connection-probe:latest"},
      {"HTTPS://reg.example", "other", "HTTPS://reg.example/test-connection-probe:latest"},
      {"https://anything", "dockerhub", "library/alpine:latest"},
      {"https://anything", "DockerHub", "anything/test-connection-probe:latest"},
  };
  for (const auto& [url, type, probe] : cases) EXPECT_EQ(registry_probe_image(url, type), probe) << url << " " << type;
}

TEST(RegistryCommands, ConnectionTestAgainstALoginRegistry) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  if (!testing::LocalRegistry::installed()) GTEST_SKIP() << "docker-registry is not installed";
  testing::TempDir dir("tw-c42-registry");
  testing::LocalRegistry registry(dir, {.tls = true, .user = "tw", .password = "s3cret"});
  ASSERT_TRUE(registry.ready()) << testing::read_file(dir / "registry.log");
  EngineCommands calls(engine.socket_path);
  // Nothing listens on this port, so the engine gets no answer from a registry, neither 401 nor
  // 404.
  const std::string nowhere = "127.0.0.1:" + std::to_string(testing::unused_loopback_port());
  struct Case {
    std::string url, credential, answer_part;
  };
  // The first two rows give the credential in two forms and the address with and without scheme
  // and slash; both must be accepted. The last address has an empty piece between its slashes and
  // fails before the engine is asked. The "Connection failed" texts stop before the reason, since
  // only the start is compared.
  const std::vector<Case> cases = {
      {"https://" + registry.host() + "/", "czNjcmV0", R"({"success":true,"message":"Authentication successful"})"},
      {registry.host(), "s3cret", R"({"success":true,"message":"Authentication successful"})"},
      {registry.host(), "wrong", R"({"success":false,"message":"Authentication failed: invalid credentials"})"},
      {nowhere, "s3cret", R"({"success":false,"message":"Connection failed: )"},
      {"https://" + registry.host() + "//x", "s3cret", R"({"success":false,"message":"Connection failed: )"},
  };
  for (const auto& c : cases) {
    const auto got = calls.answer("test_registry_connection",
                                  {{"url", c.url}, {"username", "tw"}, {"credential", c.credential}, {"registryType", "other"}});
    // The command resolves even when the login is refused; the verdict is in "success".
    EXPECT_TRUE(got.resolved) << c.url << ": " << got.text;
    EXPECT_EQ(got.text.rfind(c.answer_part, 0), 0U) << c.url << " " << c.credential << ": " << got.text;
  }
  // The missing key rejects the command instead. The text is a JSON string, so its quotes are part
  // of the comparison.
  const auto refused = calls.answer("test_registry_connection", {{"url", "x"}, {"username", "tw"}, {"credential", "c"}});
  EXPECT_EQ(refused.text, "\"command test_registry_connection missing required key registryType\"");
}

TEST(RegistryCommands, InspectRegistryImageOfAPushedImage) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  if (!testing::LocalRegistry::installed()) GTEST_SKIP() << "docker-registry is not installed";
  testing::TempDir dir("tw-c42-inspect");
  testing::LocalRegistry registry(dir, {.tls = true});
  ASSERT_TRUE(registry.ready()) << testing::read_file(dir / "registry.log");
  EngineCommands calls(engine.socket_path);
  // The process id keeps the tags of test runs on the same engine apart.
  const std::string repo = registry.host() + "/tw/c42-inspect-" + std::to_string(::getpid());
  ASSERT_EQ(calls.answer("tag_image", {{"image", testing::kTestImage}, {"options", {{"repo", repo}, {"tag", "1"}}}}).text,
            "null");
  auto pushed = calls.start("push_image", {{"image", repo}, {"tag", "1"}, {"taskId", "c42"}, {"channel", "channel:p"}});
  // The push reports through its channel, so the test waits until the newest message is no longer
  // a data frame, which means that the stream has finished. The channel list is read under its
  // mutex.
  ASSERT_TRUE(calls.run_until([&] {
    std::lock_guard lock(pushed->mutex);
    if (pushed->channels.empty()) return false;
    const auto messages = pushed->channels.front()->messages();
    return !messages.empty() && messages.back().find("\"type\":\"data\"") == std::string::npos;
  }));
  const auto found = calls.answer("inspect_registry_image", {{"image", repo + ":1"}});
  ASSERT_TRUE(found.resolved) << found.text;
  EXPECT_TRUE(found.value()["Descriptor"]["digest"].get<std::string>().starts_with("sha256:")) << found.text;
  EXPECT_TRUE(found.value()["Platforms"].is_array()) << found.text;
  // An unknown tag is the engine's error, while the empty piece below is refused before any
  // request and so has the type "Command".
  const auto missing = calls.answer("inspect_registry_image", {{"image", repo + ":none"}});
  EXPECT_NE(missing.text.find("DockerApiError"), std::string::npos) << missing.text;
  const auto empty_piece = calls.answer("inspect_registry_image", {{"image", registry.host() + "//x"}});
  EXPECT_NE(empty_piece.text.find("\"type\":\"Command\""), std::string::npos) << empty_piece.text;
  // The engine outlives the test, so the tag is taken off it again.
  calls.answer("remove_image", {{"image", repo + ":1"}});
}

}  // namespace
}  // namespace tidewharf::gui::commands
