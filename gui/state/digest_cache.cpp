/*
 * Caches the results of registry digest checks in the shared state. Callers build a key with
 * digest_cache_key, then look up or store under it; every access to the map holds the cache's
 * mutex. Age is judged at lookup, and nothing is removed there.
 */
#include "gui/state/digest_cache.hpp"

namespace tidewharf::gui::state {

namespace asio = boost::asio;

std::string digest_cache_key(std::string_view connection_key, std::string_view image_name, std::string_view image_id) {
  std::string_view tail = image_id;
  // Skips the 7 bytes of "sha256:", so "sha256:0123456789abcdef" is shortened to "0123456789ab".
  if (auto at = image_id.rfind("sha256:"); at != std::string_view::npos) tail = image_id.substr(at + 7);
  // The length tests come first so that tail[12] is read only when it exists. A byte of the form
  // 10xxxxxx continues a UTF-8 character, and cutting before it would split that character.
  const bool boundary = tail.size() == 12 || (tail.size() > 12 && (static_cast<unsigned char>(tail[12]) & 0xC0) != 0x80);
  std::string_view short_id = boundary ? tail.substr(0, 12) : image_id;
  std::string key;
  key.reserve(connection_key.size() + image_name.size() + short_id.size() + 2);
  key.append(connection_key).append(":").append(image_name).append(":").append(short_id);
  return key;
}

asio::awaitable<std::optional<CachedDigest>> lookup_digest_cache(const AppState& state, const std::string& key,
                                                                 std::chrono::steady_clock::time_point now) {
  auto guard = co_await state.digest_cache->mutex.lock();
  auto& cache = state.digest_cache->value;
  auto it = cache.find(key);
  if (it == cache.end()) co_return std::nullopt;
  // The cast drops fractions: an age of 3599.999 s counts as 3599 and is fresh, 3600 s is stale.
  if (std::chrono::duration_cast<std::chrono::seconds>(now - it->second.stored_at) >= kDigestFreshness) {
    co_return std::nullopt;
  }
  co_return CachedDigest{it->second.remote_digest, it->second.upgradable};
}

asio::awaitable<void> store_digest_cache(const AppState& state, std::string key, std::string remote_digest,
                                         bool upgradable) {
  // Stamped before waiting for the mutex, so the wait counts towards the entry's age.
  DigestCacheEntry entry{std::move(remote_digest), std::chrono::steady_clock::now(), upgradable};
  auto guard = co_await state.digest_cache->mutex.lock();
  state.digest_cache->value.insert_or_assign(std::move(key), std::move(entry));
}

asio::awaitable<nlohmann::json> clear_digest_cache(const AppState& state) {
  auto guard = co_await state.digest_cache->mutex.lock();
  state.digest_cache->value.clear();
  co_return nullptr;
}

}  // namespace tidewharf::gui::state
