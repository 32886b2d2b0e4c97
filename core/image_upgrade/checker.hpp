#pragma once

// One check of one watch: the host's containers of the watched reference,
// their images' repository digests, the registry's current digest and the
// status they make. Every failure becomes an outcome with status "error".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/engine/client.hpp"
#include "core/image_upgrade/containers.hpp"
#include "core/image_upgrade/error.hpp"
#include "core/image_upgrade/registry.hpp"
#include "core/image_upgrade/watch_records.hpp"

namespace tidewharf::core::image_upgrade {

// The host a check runs on: its id and an engine client for it.
struct CheckHost {
  std::string host_id;
  engine::EngineClient engine;
};

// What the registry answered for one reference: a digest, a rate limit
// with its retry-after, or the text of another failure.
struct RemoteDigestAnswer {
  std::optional<std::string> digest;
  bool rate_limited = false;
  std::optional<std::uint64_t> retry_after_seconds;
  std::string failure;
};

// Kept by the caller across the watches of one run, keyed by the watch's
// reference text as stored: each reference is asked once.
using RemoteDigestMemo = std::map<std::string, RemoteDigestAnswer>;

// The wait after a rate limit that named none.
inline constexpr std::uint64_t kDefaultRetryAfterSeconds = 900;

boost::asio::awaitable<CheckOutcome> check_watch(const ImageUpgradeWatch& watch, const CheckHost& host,
                                                 const RegistryDigestSource& registry,
                                                 std::optional<ipc::RegistryCredentialParams> credential,
                                                 RemoteDigestMemo& memo,
                                                 const PublicRegistry& names = public_registry());

// All containers, stopped ones too, created from the reference exactly;
// their image ids stand where the repository digests will be. Throws
// ImageUpgradeError Docker "list_containers_by_image: <engine error>".
boost::asio::awaitable<std::vector<ImageContainerRow>> list_containers_by_image(engine::EngineClient& engine,
                                                                                std::string image_ref);

}  // namespace tidewharf::core::image_upgrade
