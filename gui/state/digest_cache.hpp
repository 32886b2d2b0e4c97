#pragma once

// The registry digest checks of the last hour, per engine connection, image
// name and image id.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "gui/state/app_state.hpp"

namespace tidewharf::gui::state {

inline constexpr std::chrono::seconds kDigestFreshness{3600};

// "<connection key>:<image name>:<short id>": the short id is the first 12
// bytes of the id after its last "sha256:" when that many bytes end on a
// character boundary, else the whole id as given.
std::string digest_cache_key(std::string_view connection_key, std::string_view image_name, std::string_view image_id);

struct CachedDigest {
  std::string remote_digest;
  bool upgradable = false;
};

// The entry while fewer than 3600 whole seconds have passed since it was
// stored; a stale entry stays until overwritten or cleared.
boost::asio::awaitable<std::optional<CachedDigest>> lookup_digest_cache(
    const AppState& state, const std::string& key,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
boost::asio::awaitable<void> store_digest_cache(const AppState& state, std::string key, std::string remote_digest,
                                                bool upgradable);
// The clear_digest_cache command: empties the cache; null.
boost::asio::awaitable<nlohmann::json> clear_digest_cache(const AppState& state);

}  // namespace tidewharf::gui::state
