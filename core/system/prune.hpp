#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <utility>

#include "core/compose/cli_command.hpp"
#include "core/engine/client.hpp"
#include "core/system/engine_prune.hpp"
#include "core/system/system_records.hpp"

namespace tidewharf::core::system {

// Which categories a system prune removes; nothing is pruned by default.
struct PruneSwitches {
  bool containers = false;
  bool images = false;
  bool networks = false;
  bool volumes = false;
  bool build_cache = false;
};

// The counts of one engine prune answer: containers and volumes count their
// deleted entries, images only entries that carry "Deleted", networks never
// reclaim space.
PruneCategoryResult containers_pruned(const EnginePruneResponse& reply);
PruneCategoryResult images_pruned(const EnginePruneResponse& reply);
PruneCategoryResult networks_pruned(const EnginePruneResponse& reply);
PruneCategoryResult volumes_pruned(const EnginePruneResponse& reply);

// The image and volume prune answers of their own families.
PruneImagesResult prune_images_result(const EnginePruneResponse& reply);
PruneVolumeResult prune_volume_result(const EnginePruneResponse& reply);

// Prunes the switched-on categories one after the other, in the order
// containers, images, networks, volumes, build cache; the first failure ends
// the whole prune (what was removed stays removed). Throws CoreApiError.
boost::asio::awaitable<SystemPruneResult> prune_system(engine::EngineClient& client,
                                                       host_resolver::DockerClient docker_client,
                                                       PruneSwitches switches);

// "docker builder prune --force" against the host: (objects, bytes).
// Throws CoreApiError: Other when the program is missing or fails, Io when it
// cannot be started.
boost::asio::awaitable<std::pair<std::uint64_t, std::int64_t>> prune_build_cache(
    host_resolver::DockerClient docker_client);

}  // namespace tidewharf::core::system
