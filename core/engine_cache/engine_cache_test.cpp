#include "core/engine_cache/engine_cache.hpp"

#include <gtest/gtest.h>

#include "core/error/command_error.hpp"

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

}  // namespace
}  // namespace tidewharf::core::engine_cache
