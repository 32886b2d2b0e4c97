#pragma once

// The state every copy of a manager shares; for the manager's own files.

#include <map>
#include <set>

#include "core/async/async_mutex.hpp"
#include "core/tunnel/manager.hpp"

namespace tidewharf::core::tunnel {

struct TunnelManager::Shared {
  explicit Shared(TunnelManagerConfig c) : config(std::move(c)), detector(config.quick_tunnel_domain) {}
  // Guards `tunnels` and `starting`; held only for short sections.
  async::AsyncMutex state_lock;
  std::map<TunnelKey, TunnelEntry> tunnels;
  std::set<TunnelKey> starting;
  // Serialises the writes of the store file; taken before the state lock.
  async::AsyncMutex persist_lock;
  const TunnelManagerConfig config;
  const TunnelUrlDetector detector;
};

}  // namespace tidewharf::core::tunnel
