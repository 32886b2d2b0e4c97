#include "core/engine_cache/engine_cache.hpp"

#include <gtest/gtest.h>

#include "core/error/command_error.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "testing/async.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::engine_cache {
namespace {

using host_resolver::DockerClient;

TEST(EngineCache, KeysAndEndpointsByVariant) {
  struct Case {
    DockerClient client;
    std::string key;
    std::string endpoint;
  };
  const std::vector<Case> cases = {
      {DockerClient::local("LOCALHOST"), "LOCALHOST", "unix:///var/run/docker.sock"},
      {DockerClient::local("LOCALHOST", "/run/e.sock"), "LOCALHOST:/run/e.sock", "unix:///run/e.sock"},
      {DockerClient::tcp("TCP", "http://10.0.0.5:2375"), "TCP:http://10.0.0.5:2375", "http://10.0.0.5:2375"},
      {DockerClient::remote("h1", "http://127.0.0.1:41000"), "h1", "http://127.0.0.1:41000"},
      {DockerClient::wsl2("wsl", 2375), "wsl:wsl2:2375", "http://127.0.0.1:2375"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client_key(c.client), c.key);
    EXPECT_EQ(client_endpoint(c.client).to_string(), c.endpoint) << c.key;
  }
}

TEST(EngineCache, OneHandlePerKey) {
  EngineCache cache;
  auto first = cache.docker_for_client(DockerClient::remote("h1", "http://127.0.0.1:41000"));
  // A remote host keeps its handle under its id even when its forward moves.
  auto again = cache.docker_for_client(DockerClient::remote("h1", "http://127.0.0.1:41999"));
  EXPECT_EQ(again.endpoint().to_string(), first.endpoint().to_string());
  auto other = cache.docker_for_client(DockerClient::tcp("h1", "http://127.0.0.1:41999"));
  EXPECT_EQ(other.endpoint().port, 41999);
  try {
    cache.docker_for_client(DockerClient::tcp("t", "https://e:2376"));
    ADD_FAILURE();
  } catch (const error::CommandError& e) {
    EXPECT_EQ(e.kind(), error::CommandError::Kind::Other);
  }
}

// The checked lookup's failure text, or "" when it handed out a client.
std::string checked_failure(EngineClientCache& cache, const DockerClient& client) {
  try {
    ::tidewharf::testing::run_async(cache.cached_engine_client(client));
  } catch (const host_resolver::HostResolveError& e) {
    EXPECT_EQ(e.kind(), host_resolver::HostResolveError::Kind::Docker);
    return e.what();
  }
  return "";
}

TEST(EngineClientCache, NewClientsAreStoredOnlyAfterAnsweringThePing) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  ::tidewharf::testing::LoopbackRelay relay(engine.socket_path);
  relay.set_stalled(true);
  EngineClientCache cache;
  const DockerClient stalled = DockerClient::tcp("TCP", "tcp://127.0.0.1:" + std::to_string(relay.port()));
  EXPECT_EQ(checked_failure(cache, stalled), "docker: docker connection timeout");
  EXPECT_FALSE(cache.contains(client_key(stalled)));
  EXPECT_FALSE(cache.last_used(client_key(stalled)));

  const DockerClient refused = DockerClient::tcp("TCP", "http://127.0.0.1:1");
  const std::string text = checked_failure(cache, refused);
  EXPECT_TRUE(text.starts_with("docker: ") && text != "docker: docker connection timeout") << text;
  EXPECT_FALSE(cache.contains(client_key(refused)));
  EXPECT_EQ(checked_failure(cache, DockerClient::tcp("TCP", "https://e:2376")).substr(0, 8), "docker: ");

  // A "tcp://" address is spoken to over HTTP once the engine answers.
  relay.set_stalled(false);
  EXPECT_EQ(checked_failure(cache, stalled), "");
  EXPECT_TRUE(cache.contains(client_key(stalled)));
}

TEST(EngineClientCache, DropsOnlyTheWsl2Clients) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  ::tidewharf::testing::LoopbackRelay relay(engine.socket_path);
  EngineClientCache cache;
  const DockerClient wsl2 = DockerClient::wsl2("LOCALHOST", relay.port());
  const DockerClient local = DockerClient::local("LOCALHOST", engine.socket_path);
  const DockerClient tcp = DockerClient::tcp("TCP", relay.url());
  for (const DockerClient& c : {wsl2, local, tcp}) EXPECT_EQ(checked_failure(cache, c), "");

  cache.drop_wsl2_engine_clients();
  struct Case {
    DockerClient client;
    bool kept;
  };
  for (const Case& c : {Case{wsl2, false}, Case{local, true}, Case{tcp, true}}) {
    const std::string key = client_key(c.client);
    EXPECT_EQ(cache.contains(key), c.kept) << key;
    EXPECT_EQ(cache.last_used(key).has_value(), c.kept) << key;
  }

  cache.remove_engine_client(client_key(tcp), true);
  EXPECT_FALSE(cache.contains(client_key(tcp)));
  EXPECT_FALSE(cache.last_used(client_key(tcp)));
}

}  // namespace
}  // namespace tidewharf::core::engine_cache
