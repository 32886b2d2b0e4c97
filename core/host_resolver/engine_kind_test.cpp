/*
 * Pins how an engine is recognised, using literal inputs and no running engine. Endpoint texts are
 * classified alone first, then together with version answers built by a small helper, which shows
 * that the answer outranks the endpoint and that the endpoint is the fallback. The remaining cases
 * parse a version answer from JSON under the engine's own key names and turn connections into
 * their endpoint texts.
 */
#include "core/host_resolver/engine_kind.hpp"

#include <gtest/gtest.h>


namespace tidewharf::core::host_resolver {
namespace {

using ipc::RuntimePreference;

TEST(EngineKind, EndpointTextsClassify) {
  // The near misses carry the rules. "APPLE-CONTAINER" matches despite its capitals, while
  // "apple-containers" with one more letter does not; a podman folder outranks a file named
  // docker.sock; a text that matches nothing, the empty one included, gives Compatible.
  const std::pair<std::string_view, RuntimeKind> cases[] = {
      {"APPLE-CONTAINER", RuntimeKind::Apple},
      {"apple-containers", RuntimeKind::Compatible},
      {"npipe:////./pipe/docker_engine", RuntimeKind::Compatible},
      {"/home/u/.local/share/containers/podman/machine/qemu/podman.sock", RuntimeKind::Podman},
      {"unix:///run/user/1000/podman/docker.sock", RuntimeKind::Podman},
      {"/var/run/docker.sock", RuntimeKind::Docker},
      {"ssh://host/var/lib/Docker/x", RuntimeKind::Docker},
      {"tcp://10.0.0.2:2375", RuntimeKind::Compatible},
      {"", RuntimeKind::Compatible},
  };
  for (const auto& [text, kind] : cases) {
    EXPECT_EQ(classify_engine_socket_path(text, true), kind) << text;
    // Unknown means that classification was off, Compatible that it ran without a match, so the
    // two must stay distinct.
    EXPECT_EQ(classify_engine_socket_path(text, false), RuntimeKind::Unknown) << text;
  }
}

// Leaves min_api_version unset, which the "Engine" fallback row relies on; a test that needs it
// sets it on the returned value.
EngineVersionAnswer answer(std::string platform, std::vector<EngineVersionComponent> components = {}) {
  return {.platform = EngineVersionPlatform{std::move(platform)},
          .version = "5.0.0",
          .api_version = "1.41",
          .components = std::move(components)};
}

TEST(EngineKind, VersionAnswerDecidesBeforeTheEndpoint) {
  const nlohmann::json podman_detail = "podman-build";
  const std::pair<EngineVersionAnswer, RuntimeKind> cases[] = {
      {answer("Docker Engine - Community"), RuntimeKind::Docker},
      {answer("Podman Engine and Docker compat"), RuntimeKind::Podman},
      {answer("x", {{"Conmon", "2", std::map<std::string, nlohmann::json>{{"Package", podman_detail}}}}),
       RuntimeKind::Podman},
      // Non-string details are passed over.
      {answer("x", {{"c", "1", std::map<std::string, nlohmann::json>{{"n", 7}, {"b", true}}}}),
       RuntimeKind::Compatible},
      // An "Engine" component without MinAPIVersion falls back to the endpoint.
      {answer("x", {{"Engine", "1"}}), RuntimeKind::Compatible},
  };
  for (const auto& [version, kind] : cases) {
    // The Podman preference must come back unchanged without swaying the detected kind, as the
    // Docker and Compatible rows show.
    const auto context = detect_runtime_context(RuntimePreference::Podman, "tcp://h:1", version, true);
    EXPECT_EQ(context.detected_kind, kind) << version.platform->name.value_or("");
    EXPECT_EQ(context.server_api_version, "1.41");
    EXPECT_EQ(context.preference, RuntimePreference::Podman);
  }
  // The same component as in the fallback row, apart from case, now with a minimum API version:
  // the two together give Docker although the endpoint alone would give Compatible.
  auto engine = answer("x", {{"ENGINE", "1"}});
  engine.min_api_version = "1.12";
  EXPECT_EQ(detect_runtime_context(RuntimePreference::Auto, "tcp://h:1", engine, true).detected_kind,
            RuntimeKind::Docker);

  const auto without = detect_runtime_context(RuntimePreference::Auto, "/var/run/docker.sock", std::nullopt, false);
  EXPECT_EQ(without.detected_kind, RuntimeKind::Unknown);
  EXPECT_EQ(without.server_api_version, std::nullopt);
}

TEST(EngineKind, VersionAnswerReadsFromTheEngineNames) {
  const auto read = json::read_text<EngineVersionAnswer>(
      R"({"Platform":{"Name":"Podman Engine"},"Version":"4.3.1","ApiVersion":"1.41","MinAPIVersion":"1.24",)"
      R"("Components":[{"Name":"Podman Engine","Version":"4.3.1","Details":{"Os":"linux"}}]})");
  EXPECT_EQ(read.min_api_version, "1.24");
  // Stops the test here when the list is absent, since the next line dereferences it.
  ASSERT_TRUE(read.components);
  EXPECT_EQ(read.components->at(0).details->at("Os"), "linux");
}

TEST(EngineKind, ConnectionEndpoints) {
  EXPECT_EQ(docker_client_endpoint(DockerClient::local("LOCALHOST")), "/var/run/docker.sock");
  EXPECT_EQ(docker_client_endpoint(DockerClient::local("LOCALHOST", "/run/x.sock")), "/run/x.sock");
  EXPECT_EQ(docker_client_endpoint(DockerClient::remote("h1", "ssh://u@h")), "ssh://u@h");
  EXPECT_EQ(docker_client_endpoint(DockerClient::tcp("t", "tcp://h:2375")), "tcp://h:2375");
  EXPECT_EQ(docker_client_endpoint(DockerClient::wsl2("w", 23750)), "http://127.0.0.1:23750");

  EXPECT_EQ(ascii_lowercase_copy("AbC-\xc3\x89"), "abc-\xc3\x89");
}

}  // namespace
}  // namespace tidewharf::core::host_resolver
