#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/engine/client.hpp"
#include "core/engine/engine_error.hpp"
#include "core/host_resolver/docker_client.hpp"

namespace tidewharf::core::engine_cache {

// The cache key of a client: "id:address" for Tcp, "name:wsl2:port" for
// Wsl2, "id:path" or "id" for Local, the host id for Remote.
std::string client_key(const host_resolver::DockerClient& client);

// Where a client's engine listens.
engine::EngineEndpoint client_endpoint(const host_resolver::DockerClient& client);

// A new engine handle for the client, with the 120 s request budget and the
// given highest API version (empty: the built-in pin); throws
// error::CommandError Other when its address is not one the engine client
// speaks.
engine::EngineClient new_engine_client(const host_resolver::DockerClient& client,
                                       const std::string& pinned_version = {});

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

// Engine handles of a long-running program: one per client key for the
// whole process, handed out only after the engine answered a check within
// kPingLimit, so a dead engine costs two seconds rather than the request
// budget. Neither lock is ever held across a check or a connection attempt;
// two callers that miss on one key at once both connect, and the later store
// wins. A caller keeps its handle after the entry is removed.
class EngineClientCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kPingLimit{2000};

  // The daemon checks with "/_ping"; the desktop program with "/version",
  // which also proves the engine serves API calls.
  enum class Check { Ping, Version };
  struct Options {
    Check check = Check::Ping;
    std::string pinned_version;  // empty: the built-in pin
  };

  // Why a hand-out failed, for callers that report it their own way.
  enum class Failure {
    CachedGone,      // the cached handle failed its check; it was removed
    CreateFailed,    // no handle could be made for the address
    CheckFailed,     // a new handle's check failed (error in `engine_error`)
    CheckTimedOut,   // a new handle's check did not answer in time
  };
  // A handle, or the failure that stands in its place.
  struct Handout {
    std::optional<engine::EngineClient> handle;
    Failure failure = Failure::CachedGone;
    std::string text;
    std::optional<engine::EngineError> engine_error;
  };

  EngineClientCache() = default;
  explicit EngineClientCache(Options options) : options_(std::move(options)) {}

  // The checked handle for the client, or why there is none; never throws
  // for an engine that does not answer.
  boost::asio::awaitable<Handout> checked_engine_client(const host_resolver::DockerClient& client);

  // The checked handle for the client. A cached handle whose ping fails or
  // times out is removed and the call fails with "docker connection
  // timeout" (no fresh attempt: the next call starts anew). A new handle is
  // stored only after its ping succeeded; its failure is "docker connection
  // timeout" for a time-out, else the engine client's text.
  // Throws host_resolver::HostResolveError Docker.
  boost::asio::awaitable<engine::EngineClient> cached_engine_client(const host_resolver::DockerClient& client);

  // Forgets every handle of the program's own WSL2 engine (keys holding
  // ":wsl2:"), from both maps.
  void drop_wsl2_engine_clients();
  // Forgets the key's handle; with `last_used` also its last-used instant.
  void remove_engine_client(const std::string& key, bool last_used);

  // Notes the key's last use now.
  void touch(const std::string& key);

  bool contains(const std::string& key) const;
  // The keys that hold a handle now, in byte order.
  std::vector<std::string> keys() const;
  // The key's handle as cached, without a check; none when absent.
  std::optional<engine::EngineClient> cached(const std::string& key) const { return find(key); }
  // When the key was last handed out.
  std::optional<Clock::time_point> last_used(const std::string& key) const;

 private:
  std::optional<engine::EngineClient> find(const std::string& key) const;
  boost::asio::awaitable<void> check(const engine::EngineClient& client) const;

  Options options_;

  mutable std::mutex clients_mutex_;
  std::map<std::string, engine::EngineClient> clients_;
  mutable std::mutex used_mutex_;
  std::map<std::string, Clock::time_point> last_used_;
};

}  // namespace tidewharf::core::engine_cache
