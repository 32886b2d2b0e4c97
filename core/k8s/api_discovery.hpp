#pragma once

// A full API discovery of a cluster: the core group under "/api" and every
// group "/apis" lists, each with every version it serves. Nothing is kept
// between calls, so a resource defined a moment ago is found.

#include <cstddef>

#include <boost/asio/awaitable.hpp>

#include "core/k8s/api/kube_client.hpp"
#include "core/k8s/resource.hpp"

namespace tidewharf::core::k8s {

// How many group versions are asked for at once: one after the other (the
// daemon's methods), or as many as the client keeps connections alive for,
// so each is reused by the next batch.
inline constexpr std::size_t kSequentialDiscovery = 1;
inline constexpr std::size_t kPooledDiscovery = 8;

// Throws the client's KubeError when any request fails, and a Decode
// KubeError when a group lists no version: the discovery fails as a whole.
boost::asio::awaitable<ApiDiscovery> run_api_discovery(api::KubeClient client, std::size_t in_flight);

}  // namespace tidewharf::core::k8s
