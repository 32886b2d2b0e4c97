#include "core/engine_cache/engine_cache.hpp"

#include <chrono>
#include <stdexcept>

#include "core/engine/engine_error.hpp"
#include "core/error/command_error.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "platform/engine_socket.hpp"

namespace tidewharf::core::engine_cache {

using host_resolver::DockerClient;
using host_resolver::HostResolveError;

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

engine::EngineClient new_engine_client(const DockerClient& client, const std::string& pinned_version) {
  engine::EngineEndpoint endpoint;
  try {
    endpoint = client_endpoint(client);
  } catch (const std::invalid_argument& e) {
    throw error::CommandError::other(e.what());
  }
  return engine::EngineClient(std::move(endpoint),
                              {.timeout = std::chrono::seconds(120), .pinned_version = pinned_version});
}

engine::EngineClient EngineCache::docker_for_client(const DockerClient& client) {
  const std::string key = client_key(client);
  std::lock_guard lock(mutex_);
  if (auto it = clients_.find(key); it != clients_.end()) return it->second;
  engine::EngineClient handle = new_engine_client(client);
  clients_.emplace(key, handle);
  return handle;
}

namespace {

constexpr const char* kTimeout = "docker connection timeout";

}  // namespace

// The check goes through a copy of the handle with the short budget, so the
// shared handle keeps its own budget and the check's connection serves the
// call that follows. "/version" is asked without a version prefix: one
// request, and no version negotiation on the checker.
// Throws engine::EngineError; an error status counts as a failed check.
boost::asio::awaitable<void> EngineClientCache::check(const engine::EngineClient& client) const {
  engine::EngineClient checker = client.with_timeout(kPingLimit);
  const char* target = options_.check == Check::Ping ? "/_ping" : "/version";
  engine::EngineRequest request{.target = target, .versioned = false};
  engine::EngineResponse reply = co_await checker.exchange(std::move(request));
  if (reply.status >= 400) throw engine::EngineError::api(reply.status, engine::engine_error_message(reply.status, reply.body));
}

boost::asio::awaitable<EngineClientCache::Handout> EngineClientCache::checked_engine_client(
    const DockerClient& client) {
  const std::string key = client_key(client);
  if (std::optional<engine::EngineClient> cached = find(key)) {
    bool alive = true;
    try {
      co_await check(*cached);
    } catch (const engine::EngineError&) {
      alive = false;
    }
    if (!alive) {
      remove_engine_client(key, false);
      co_return Handout{.failure = Failure::CachedGone};
    }
    touch(key);
    co_return Handout{.handle = std::move(cached)};
  }
  std::optional<engine::EngineClient> fresh;
  try {
    fresh.emplace(new_engine_client(client, options_.pinned_version));
  } catch (const error::CommandError& e) {
    co_return Handout{.failure = Failure::CreateFailed, .text = e.what()};
  }
  std::optional<engine::EngineError> failed;
  try {
    co_await check(*fresh);
  } catch (const engine::EngineError& e) {
    failed = e;
  }
  if (failed) {
    const bool timed_out = failed->kind() == engine::EngineError::Kind::Timeout;
    co_return Handout{.failure = timed_out ? Failure::CheckTimedOut : Failure::CheckFailed,
                      .text = failed->what(),
                      .engine_error = std::move(failed)};
  }
  {
    std::lock_guard lock(clients_mutex_);
    clients_.insert_or_assign(key, *fresh);
  }
  touch(key);
  co_return Handout{.handle = std::move(fresh)};
}

boost::asio::awaitable<engine::EngineClient> EngineClientCache::cached_engine_client(const DockerClient& client) {
  Handout out = co_await checked_engine_client(client);
  if (out.handle) co_return std::move(*out.handle);
  if (out.failure == Failure::CachedGone || out.failure == Failure::CheckTimedOut) {
    throw HostResolveError::docker(kTimeout);
  }
  throw HostResolveError::docker(out.text);
}

std::optional<engine::EngineClient> EngineClientCache::find(const std::string& key) const {
  std::lock_guard lock(clients_mutex_);
  if (auto it = clients_.find(key); it != clients_.end()) return it->second;
  return std::nullopt;
}

void EngineClientCache::touch(const std::string& key) {
  std::lock_guard lock(used_mutex_);
  last_used_.insert_or_assign(key, Clock::now());
}

void EngineClientCache::drop_wsl2_engine_clients() {
  auto is_wsl2 = [](const auto& entry) { return entry.first.find(":wsl2:") != std::string::npos; };
  {
    std::lock_guard lock(clients_mutex_);
    std::erase_if(clients_, is_wsl2);
  }
  std::lock_guard lock(used_mutex_);
  std::erase_if(last_used_, is_wsl2);
}

void EngineClientCache::remove_engine_client(const std::string& key, bool last_used) {
  {
    std::lock_guard lock(clients_mutex_);
    clients_.erase(key);
  }
  if (!last_used) return;
  std::lock_guard lock(used_mutex_);
  last_used_.erase(key);
}

std::vector<std::string> EngineClientCache::keys() const {
  std::lock_guard lock(clients_mutex_);
  std::vector<std::string> out;
  for (const auto& entry : clients_) out.push_back(entry.first);
  return out;
}

bool EngineClientCache::contains(const std::string& key) const { return find(key).has_value(); }

std::optional<EngineClientCache::Clock::time_point> EngineClientCache::last_used(const std::string& key) const {
  std::lock_guard lock(used_mutex_);
  if (auto it = last_used_.find(key); it != last_used_.end()) return it->second;
  return std::nullopt;
}

}  // namespace tidewharf::core::engine_cache
