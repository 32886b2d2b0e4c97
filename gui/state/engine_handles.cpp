/*
 * Hands out engine clients from the state's handle cache and clears what is cached for a
 * connection. docker_for_client does the work and reports failures as CommandError; the other
 * getters build on it and differ in which client they ask for and how much of the error they keep.
 * The two invalidate functions drop the engine handle, runtime context and compose status
 * together.
 */
#include "gui/state/engine_handles.hpp"

#include "core/error/command_error.hpp"
#include "core/host_resolver/host_resolve_error.hpp"

namespace tidewharf::gui::state {

namespace asio = boost::asio;
using core::engine_cache::EngineClientCache;
using core::error::CommandError;

namespace {

CommandError connection_timed_out() { return {CommandError::Kind::ForwardError, "Connection timed out"}; }

// Recognises keys such as "w:wsl2:2375" by the marker between host id and port.
bool is_wsl2_key(const std::string& key) { return key.find(":wsl2:") != std::string::npos; }

}  // namespace

// A handout without a handle carries a failure instead. A vanished cached handle and a timed-out
// check both become "Connection timed out", a failed check passes on the engine's own error, which
// must then be set, and a failed creation falls out of the switch to the connect error built from
// its text.
asio::awaitable<core::engine::EngineClient> docker_for_client(const AppState& state, DockerClient client) {
  EngineClientCache::Handout out = co_await state.docker_handles->checked_engine_client(client);
  if (out.handle) co_return std::move(*out.handle);
  switch (out.failure) {
    case EngineClientCache::Failure::CachedGone:
    case EngineClientCache::Failure::CheckTimedOut: throw connection_timed_out();
    case EngineClientCache::Failure::CheckFailed: throw CommandError(std::move(*out.engine_error));
    case EngineClientCache::Failure::CreateFailed: break;
  }
  throw CommandError(core::engine::EngineError::connect(out.text, std::make_error_code(std::errc::invalid_argument)));
}

// Turns each CommandError into a HostResolveError, for callers that expect that type. Only the
// text survives, not the kind.
asio::awaitable<core::engine::EngineClient> provide_docker_for_client(const AppState& state, DockerClient client) {
  std::optional<core::host_resolver::HostResolveError> failed;
  try {
    co_return co_await docker_for_client(state, std::move(client));
  } catch (const CommandError& e) {
    failed = core::host_resolver::HostResolveError::docker(e.what());
  }
  throw *failed;
}

// The error is converted twice on this path, so a timeout arrives as a general CommandError with
// the text wrapped by the resolver error. current_docker_with_context keeps the original kind.
asio::awaitable<core::engine::EngineClient> current_docker(const AppState& state) {
  DockerClient client = co_await current_docker_client(state);
  std::optional<CommandError> failed;
  try {
    co_return co_await provide_docker_for_client(state, std::move(client));
  } catch (const core::host_resolver::HostResolveError& e) {
    failed = CommandError::other(e.what());
  }
  throw *failed;
}

asio::awaitable<core::engine::EngineClient> current_docker_with_context(const AppState& state) {
  DockerClient client = co_await current_docker_client(state);
  co_return co_await docker_for_client(state, std::move(client));
}

// The engine handles and their last-use instants sit under the engine
// cache's own short thread locks, taken inside the two table locks here and
// never across a suspension, so the fixed order of the tables still holds.
asio::awaitable<void> invalidate_client_caches(const AppState& state, const DockerClient& client) {
  const std::string key = docker_client_key(client);
  // Contexts first, then compose, as in invalidate_wsl2_client_caches; opposite orders could leave
  // two callers waiting for each other. Both guards last to the end, so a caller holding both
  // locks sees the two tables cleared together.
  auto contexts = co_await state.runtime_contexts->mutex.lock();
  auto compose = co_await state.compose_toolchain_cache->mutex.lock();
  state.docker_handles->remove_engine_client(key, true);
  state.runtime_contexts->value.erase(key);
  state.compose_toolchain_cache->value.erase(key);
}

asio::awaitable<void> invalidate_wsl2_client_caches(const AppState& state) {
  auto contexts = co_await state.runtime_contexts->mutex.lock();
  auto compose = co_await state.compose_toolchain_cache->mutex.lock();
  state.docker_handles->drop_wsl2_engine_clients();
  // These tables are filtered by key text, so "w:wsl2:2375" goes and "h1" stays; the handle cache
  // picks out its own entries above.
  std::erase_if(state.runtime_contexts->value, [](const auto& e) { return is_wsl2_key(e.first); });
  std::erase_if(state.compose_toolchain_cache->value, [](const auto& e) { return is_wsl2_key(e.first); });
}

}  // namespace tidewharf::gui::state
