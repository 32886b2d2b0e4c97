#pragma once

// For container tests against the test engine: a client of it, and the
// forced removal of the containers a test made, however it ends.

#include <string>
#include <vector>

#include "core/engine/client.hpp"
#include "core/engine/container_calls.hpp"
#include "testing/async.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::container {

inline engine::EngineClient client_of(const testing::TestEngine& engine) {
  return engine::EngineClient(engine::EngineEndpoint::unix_socket(engine.socket_path));
}

struct Removed {
  engine::EngineClient& client;
  std::vector<std::string> names;
  ~Removed() {
    for (const auto& n : names) {
      try {
        testing::run_async(
            engine::remove_container_raw(client, n, engine::RemoveContainerOptions{.force = true}));
      } catch (const std::exception&) {
      }
    }
  }
};

}  // namespace tidewharf::core::container
