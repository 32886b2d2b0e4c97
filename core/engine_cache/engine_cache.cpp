#include "core/engine_cache/engine_cache.hpp"

#include <chrono>
#include <stdexcept>

#include "core/error/command_error.hpp"
#include "platform/engine_socket.hpp"

namespace tidewharf::core::engine_cache {

using host_resolver::DockerClient;

std::string client_key(const DockerClient& client) {
  switch (client.kind()) {
    case DockerClient::Kind::Tcp: return client.name() + ":" + *client.url();
    case DockerClient::Kind::Wsl2: return client.name() + ":wsl2:" + std::to_string(*client.port());
    case DockerClient::Kind::Local: {
      const auto& path = *client.socket_path();
      return path ? client.name() + ":" + *path : client.name();
    }
    case DockerClient::Kind::Remote: break;
  }
  return client.name();
}

engine::EngineEndpoint client_endpoint(const DockerClient& client) {
  switch (client.kind()) {
    case DockerClient::Kind::Local: {
      const auto& path = *client.socket_path();
      return engine::EngineEndpoint::unix_socket(path ? *path : platform::default_engine_socket());
    }
    case DockerClient::Kind::Wsl2: return engine::EngineEndpoint::tcp("127.0.0.1", *client.port());
    case DockerClient::Kind::Remote:
    case DockerClient::Kind::Tcp: break;
  }
  return engine::parse_engine_endpoint(*client.url());
}

engine::EngineClient EngineCache::docker_for_client(const DockerClient& client) {
  const std::string key = client_key(client);
  std::lock_guard lock(mutex_);
  if (auto it = clients_.find(key); it != clients_.end()) return it->second;
  engine::EngineEndpoint endpoint;
  try {
    endpoint = client_endpoint(client);
  } catch (const std::invalid_argument& e) {
    throw error::CommandError::other(e.what());
  }
  engine::EngineClient handle(std::move(endpoint), {.timeout = std::chrono::seconds(120)});
  clients_.emplace(key, handle);
  return handle;
}

}  // namespace tidewharf::core::engine_cache
