#pragma once

#include <map>
#include <mutex>
#include <string>

#include "core/engine/client.hpp"
#include "core/host_resolver/docker_client.hpp"

namespace tidewharf::core::engine_cache {

// The cache key of a client: "id:address" for Tcp, "name:wsl2:port" for
// Wsl2, "id:path" or "id" for Local, the host id for Remote.
std::string client_key(const host_resolver::DockerClient& client);

// Where a client's engine listens.
engine::EngineEndpoint client_endpoint(const host_resolver::DockerClient& client);

// One engine handle per client key, created on first use and shared after
// (handles are cheap copies of one client). Safe from any thread.
class EngineCache {
 public:
  // The handle for the client; throws error::CommandError Other when its
  // address is not one the engine client speaks.
  engine::EngineClient docker_for_client(const host_resolver::DockerClient& client);

 private:
  std::mutex mutex_;
  std::map<std::string, engine::EngineClient> clients_;
};

}  // namespace tidewharf::core::engine_cache
