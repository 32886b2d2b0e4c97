#include "gui/commands/image/image.hpp"

#include <gtest/gtest.h>

#include "core/error/command_error.hpp"
#include <unistd.h>

#include "core/engine/client.hpp"
#include "core/image/engine_progress.hpp"
#include "gui/commands/args.hpp"
#include "gui/state/digest_cache.hpp"
#include "testing/async.hpp"
#include "testing/local_registry.hpp"
#include "testing/paths.hpp"
#include "testing/scripted_http_server.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

namespace asio = boost::asio;
using core::error::CommandError;
using testing::run_async;

template <class T>
CommandError digest_check_failure(asio::awaitable<T> task) {
  try {
    run_async(std::move(task));
  } catch (const CommandError& e) {
    return e;
  }
  ADD_FAILURE() << "the check did not fail";
  return CommandError::other("");
}

// Pushes the engine's image under repo:tag to the registry with the login.
void digest_check_push(core::engine::EngineClient& engine, const std::string& image, const std::string& repo,
                       const ipc::RegistryCredentialParams& login) {
  run_async(engine.call_json({.method = "POST", .target = "/images/" + image + "/tag?repo=" + repo + "&tag=1"}));
  std::string progress;
  run_async(engine.stream({.method = "POST",
                           .target = "/images/" + repo + "/push?tag=1",
                           .headers = {{"X-Registry-Auth", core::image::registry_auth_header(login)}}},
                          [&](std::string_view piece) { progress += piece; }));
  ASSERT_EQ(progress.find("errorDetail"), std::string::npos) << progress;
}

TEST(ImageDigestCheck, AgainstALoginRegistryOverTlsPushCheckPushAnewCheck) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  if (!testing::LocalRegistry::installed()) GTEST_SKIP() << "docker-registry is not installed";
  testing::TempDir dir("tw-digest");
  testing::LocalRegistry registry(dir, {.tls = true, .user = "tw", .password = "s3cret"});
  ASSERT_TRUE(registry.ready()) << testing::read_file(dir / "registry.log");

  core::engine::EngineClient client(core::engine::EngineEndpoint::unix_socket(engine.socket_path));
  state::AppState app = state::new_app_state();
  run_async(state::set_current_connection(app, state::DockerClient::local("LOCALHOST", engine.socket_path), "LOCALHOST"));
  const ipc::RegistryCredentialParams login{"tw", "czNjcmV0", registry.host()};  // Base64 of the password
  const std::string repo = registry.host() + "/tw/digest-" + std::to_string(::getpid());
  // Images of the test's own: the shared test image gets repository
  // digests from other tests' pushes, and the first that ends with the
  // registry's digest is the match. Each keeps a local name of its own, so
  // that a prune of dangling images beside it leaves it.
  const auto commit_own = [&](const std::string& label) {
    const auto container = run_async(client.call_json(
        {.method = "POST", .target = "/containers/create", .body = "{\"Image\":\"" + std::string(testing::kTestImage) + "\"}"}));
    const auto container_id = container["Id"].get<std::string>();
    const auto committed = run_async(client.call_json(
        {.method = "POST",
         .target = "/commit?container=" + container_id + "&repo=tw-digest-own-" + std::to_string(::getpid()) +
                   "&tag=" + label + "&changes=LABEL%20tw.digest%3D" + label + "-" + std::to_string(::getpid())}));
    run_async(client.call_json({.method = "DELETE", .target = "/containers/" + container_id + "?force=true"}));
    return committed["Id"].get<std::string>();
  };
  const std::string first_id = commit_own("1");
  digest_check_push(client, first_id, repo, login);

  DigestCheckSettings settings;
  settings.http.ca_file = registry.ca_file();
  const auto check = [&](const std::string& id, std::optional<ipc::RegistryCredentialParams> credentials) {
    return check_image_digest_upgrade(app, repo + ":1", id, std::move(credentials), settings);
  };
  const auto current = run_async(check(first_id, login));
  ASSERT_TRUE(current.remote_digest);
  EXPECT_TRUE(current.remote_digest->starts_with("sha256:"));
  EXPECT_FALSE(current.upgradable);
  EXPECT_EQ(current.local_digest, repo + "@" + *current.remote_digest);

  // Within the hour the answer comes from the cache: no local digest.
  const auto cached = run_async(check(first_id, login));
  EXPECT_EQ(cached.remote_digest, current.remote_digest);
  EXPECT_FALSE(cached.local_digest);

  // A new image under the same tag: the old image is behind.
  const std::string second_id = commit_own("2");
  digest_check_push(client, second_id, repo, login);
  EXPECT_EQ(run_async(check(first_id, login)).remote_digest, current.remote_digest) << "still cached";
  run_async(state::clear_digest_cache(app));
  const auto behind = run_async(check(first_id, login));
  EXPECT_TRUE(behind.upgradable);
  EXPECT_NE(behind.remote_digest, current.remote_digest);
  EXPECT_EQ(behind.local_digest, current.local_digest) << "no match: the first repository digest";

  // Without the login, or with a wrong one, the registry refuses; nothing is cached.
  run_async(state::clear_digest_cache(app));
  auto refused = digest_check_failure(check(first_id, std::nullopt));
  EXPECT_EQ(refused.kind(), CommandError::Kind::RegistryError);
  EXPECT_TRUE(refused.message().starts_with("Registry returned 401 Unauthorized: ")) << refused.message();
  refused = digest_check_failure(check(first_id, ipc::RegistryCredentialParams{"tw", "wrong", ""}));
  EXPECT_TRUE(refused.message().starts_with("Registry returned 401 Unauthorized: ")) << refused.message();
  const auto unknown = digest_check_failure(check_image_digest_upgrade(
      app, registry.host() + "/tw/never-pushed:1", first_id, login, settings));
  EXPECT_EQ(unknown.message(), "Registry returned 404 Not Found: ");

  // Not trusting the test certificate is a client error.
  DigestCheckSettings system_trust;
  const auto untrusted = digest_check_failure(check_image_digest_upgrade(app, repo + ":1", first_id, login, system_trust));
  EXPECT_EQ(untrusted.kind(), CommandError::Kind::HttpClientError);

  const auto missing = digest_check_failure(check("sha256:0000000000000000000000000000000000000000000000000000000000000000", login));
  EXPECT_EQ(missing.kind(), CommandError::Kind::DockerApiError);
  for (const std::string& id : {first_id, second_id}) {
    run_async(client.call_json({.method = "DELETE", .target = "/images/" + id + "?force=true"}));
  }
}

// Answers of a scripted registry on plain HTTP: the reference names it
// with its scheme.
TEST(ImageDigestCheck, RegistryAnswersAndALookAlikeOfThePublicRegistry) {
  struct Case {
    int status;
    std::string extra_head;
    std::string expected;  // the digest, or the error text
  };
  const std::vector<Case> cases = {
      {200, "Docker-Content-Digest: sha256:abc\r\n", "sha256:abc"},
      {200, "", "Missing Docker-Content-Digest header"},
      {200, "Docker-Content-Digest: sha256:\xc3\xa9\r\n", "Missing Docker-Content-Digest header"},
      {429, "", "rate limited"},
      {503, "", "rate limited"},
      // The probe is a HEAD: whatever body the server writes is not read.
      {404, "", "Registry returned 404 Not Found: "},
  };
  for (const auto& c : cases) {
    testing::ScriptedHttpServer server(c.status, "text/plain", "nope", c.extra_head);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    DigestCheckSettings settings;
    // A look-alike: the public names appear in the URL, its host is not the
    // public API host, so no token is asked for.
    settings.names.short_domain = "127.0.0.1";
    const core::image_upgrade::ImageReference reference{"http://" + host, "tw/app", "1"};
    std::string outcome;
    try {
      outcome = run_async(registry_manifest_digest(reference, ipc::RegistryCredentialParams{"u", "p", ""}, settings));
    } catch (const CommandError& e) {
      EXPECT_EQ(e.kind(), CommandError::Kind::RegistryError);
      outcome = e.message();
    }
    EXPECT_EQ(outcome, c.expected) << c.status << " " << c.extra_head;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << "one manifest probe, no token request";
    EXPECT_TRUE(requests[0].starts_with("HEAD /v2/tw/app/manifests/1 HTTP/1.1\r\n")) << requests[0];
    EXPECT_NE(requests[0].find("Authorization: Basic dTpw\r\n"), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("Accept: application/vnd.docker.distribution.manifest.list.v2+json, "
                               "application/vnd.oci.image.index.v1+json, "
                               "application/vnd.docker.distribution.manifest.v2+json\r\n"),
              std::string::npos);
  }
}

TEST(ImageDigestCheck, CommandArgumentsAndNoEngineConnection) {
  state::AppState app = state::new_app_state();
  run_async(state::set_current_connection(app, state::DockerClient::local("LOCALHOST", "/nonexistent/engine.sock"),
                                          "LOCALHOST"));
  EXPECT_THROW(run_async(check_image_upgrade(app, {{"imageName", "busybox"}})), InvalidArgs);
  const auto e = digest_check_failure(check_image_upgrade(app, {{"imageName", "busybox"}, {"imageId", "abc"}}));
  EXPECT_NE(e.kind(), CommandError::Kind::RegistryError) << "the engine connection fails first";
}

}  // namespace
}  // namespace tidewharf::gui::commands
